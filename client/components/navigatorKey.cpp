/*
 * Passes navigation from C++ to the attached QML item by calling its functions by name. The item
 * is held in a QPointer, which turns null when the item is destroyed, so navigation then returns
 * false as it does before attach().
 */
#include "navigatorKey.h"

#include <QJSEngine>
#include <QVariant>

NavigatorKey *NavigatorKey::instance() {
    static NavigatorKey *key = new NavigatorKey;
    return key;
}

NavigatorKey *NavigatorKey::create(QQmlEngine *, QJSEngine *) {
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void NavigatorKey::attach(QQuickItem *navigator) {
    m_navigator = navigator;
}

void NavigatorKey::detach(QQuickItem *navigator) {
    // Only the current navigator can detach itself: if a new one attaches before the old one
    // detaches, the late call leaves the new one in place.
    if (m_navigator == navigator) {
        m_navigator = nullptr;
    }
}

QQuickItem *NavigatorKey::currentState() {
    return instance()->m_navigator.data();
}

bool NavigatorKey::call(const char *method, const QString &route) {
    QQuickItem *navigator = currentState();
    if (!navigator) {
        return false;
    }
    QVariant result;
    // QML functions take and return QVariant, hence the wrapping. If the call fails, result stays
    // invalid and reads as false.
    QMetaObject::invokeMethod(navigator, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, route));
    return result.toBool();
}

bool NavigatorKey::pushNamed(const QString &route) {
    return call("pushNamed", route);
}

bool NavigatorKey::pushNamedAndRemoveAll(const QString &route) {
    if (!call("pushNamedAndRemoveAll", route)) {
        return false;
    }
    // Sent only after the navigator has accepted the route, so a refused or unattached call leaves
    // listeners undisturbed.
    emit instance()->allRoutesReplaced();
    return true;
}

bool NavigatorKey::pop() {
    QQuickItem *navigator = currentState();
    if (!navigator) {
        return false;
    }
    QVariant result;
    QMetaObject::invokeMethod(navigator, "popRoute", Q_RETURN_ARG(QVariant, result));
    return result.toBool();
}
