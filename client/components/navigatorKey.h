#pragma once
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The process-wide key of the navigator. Only the full frame attaches its navigator to it; while
// none is attached every navigation through it does nothing.
class NavigatorKey : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static NavigatorKey *instance();
    static NavigatorKey *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void attach(QQuickItem *navigator);
    Q_INVOKABLE void detach(QQuickItem *navigator);
    // For views: the same as pushNamed.
    Q_INVOKABLE bool push(const QString &route) { return pushNamed(route); }

    // The attached navigator, or null while no full frame stands.
    static QQuickItem *currentState();

    static bool pushNamed(const QString &route);
    // Opens the route and removes every other page, so it is the only one left.
    static bool pushNamedAndRemoveAll(const QString &route);
    static bool pop();

signals:
    // Every route was replaced by one (a lost login, a sign-out, a password change, a login):
    // what belonged to the routes that went, a closable dialog above them, goes too.
    void allRoutesReplaced();

private:
    NavigatorKey() = default;
    static bool call(const char *method, const QString &route);
    QPointer<QQuickItem> m_navigator;
};
