#include "automationCommands.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

QJsonObject failure(const QString &reason) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), reason}};
}

QQuickWindow *applicationWindow() {
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (auto *quick = qobject_cast<QQuickWindow *>(window)) {
            return quick;
        }
    }
    return nullptr;
}

// Every object with that name in the visual tree (popups included, as they live in the window's
// overlay) and the non-visual objects the items hold, such as a screen's state.
void collect(QQuickItem *item, const QString &name, QList<QObject *> &found) {
    if (item->objectName() == name) {
        found.append(item);
    }
    for (QObject *child : item->children()) {
        if (!qobject_cast<QQuickItem *>(child) && child->objectName() == name) {
            found.append(child);
        }
    }
    for (QQuickItem *child : item->childItems()) {
        collect(child, name, found);
    }
}

// The visible item of that name when there is one (a page leaving the navigator may still hold
// a twin), else the first object of that name.
QObject *findObject(QQuickWindow *window, const QString &name) {
    QList<QObject *> found;
    collect(window->contentItem(), name, found);
    for (QObject *object : found) {
        if (auto *item = qobject_cast<QQuickItem *>(object); item && item->isVisible()) {
            return object;
        }
    }
    return found.isEmpty() ? nullptr : found.constFirst();
}

QJsonValue jsonOf(const QVariant &value) {
    if (value.canConvert<QObject *>() && value.value<QObject *>()) {
        return value.value<QObject *>()->objectName();
    }
    return QJsonValue::fromVariant(value);
}

QJsonObject describe(QObject *object, const QStringList &props) {
    QJsonObject answer{{QStringLiteral("ok"), true}, {QStringLiteral("exists"), object != nullptr}};
    if (!object) {
        return answer;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    // A non-visual object (a popup, a screen's state) answers with its own properties when it has them.
    auto flag = [object](const char *name) {
        const QVariant value = object->property(name);
        return !value.isValid() || value.toBool();
    };
    answer.insert(QStringLiteral("visible"), item ? item->isVisible() : flag("visible"));
    answer.insert(QStringLiteral("enabled"), item ? item->isEnabled() : flag("enabled"));
    const QVariant text = object->property("text");
    answer.insert(QStringLiteral("text"), text.isValid() ? text.toString() : QString());
    if (item) {
        const QPointF origin = item->mapToScene(QPointF(0, 0));
        answer.insert(QStringLiteral("geometry"), QJsonObject{{QStringLiteral("x"), origin.x()},
                                                              {QStringLiteral("y"), origin.y()},
                                                              {QStringLiteral("width"), item->width()},
                                                              {QStringLiteral("height"), item->height()}});
    }
    QJsonObject values;
    for (const QString &prop : props) {
        values.insert(prop, jsonOf(object->property(prop.toUtf8().constData())));
    }
    answer.insert(QStringLiteral("props"), values);
    return answer;
}

void sendMouse(QQuickWindow *window, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, at, window->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(window, &event);
}

QJsonObject click(QQuickWindow *window, QQuickItem *item) {
    if (!item->isVisible() || !item->isEnabled()) {
        return failure(QStringLiteral("not visible or not enabled"));
    }
    // An item scaled to nothing (a popup at the start of its entrance) is not on screen to be clicked.
    const QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (shown.width() < 1 || shown.height() < 1) {
        return failure(QStringLiteral("the item is drawn at no size"));
    }
    const QPointF centre = shown.center();
    if (!QRectF(QPointF(0, 0), window->size()).contains(centre)) {
        return failure(QStringLiteral("the centre is outside the window"));
    }
    sendMouse(window, QEvent::MouseMove, centre, Qt::NoButton);
    sendMouse(window, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // Whatever took the press: the item itself, or something above it such as a modal barrier.
    const QQuickItem *taker = window->mouseGrabberItem();
    const QString takerName = !taker ? QString()
                              : taker->objectName().isEmpty()
                                  ? QString::fromLatin1(taker->metaObject()->className())
                                  : taker->objectName();
    sendMouse(window, QEvent::MouseButtonRelease, centre, Qt::NoButton);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("pressedItem"), takerName}};
}

void sendKey(QQuickWindow *window, int key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window, &release);
}

bool focus(QQuickWindow *window, QQuickItem *item) {
    auto focused = [&] {
        return window->activeFocusItem() == item || item->isAncestorOf(window->activeFocusItem());
    };
    // Activation reaches the window through the event loop; let it arrive.
    window->requestActivate();
    for (int turn = 0; turn < 50 && !window->isActive(); ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    item->forceActiveFocus(Qt::MouseFocusReason);
    return focused();
}

QJsonObject type(QQuickWindow *window, QQuickItem *item, const QString &text) {
    if (!focus(window, item)) {
        return failure(QStringLiteral("the item takes no focus"));
    }
    for (const QChar c : text) {
        const int keyCode = c.isLetterOrNumber() ? static_cast<int>(c.toUpper().unicode())
                                                 : static_cast<int>(Qt::Key_unknown);
        sendKey(window, keyCode, QString(c));
    }
    return {{QStringLiteral("ok"), true}};
}

QJsonObject key(QQuickWindow *window, QQuickItem *item, const QString &name) {
    static const QHash<QString, int> keys = {
        {QStringLiteral("Down"), Qt::Key_Down},           {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Return"), Qt::Key_Return},       {QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Escape"), Qt::Key_Escape},       {QStringLiteral("Space"), Qt::Key_Space},
        {QStringLiteral("Backspace"), Qt::Key_Backspace}, {QStringLiteral("End"), Qt::Key_End}};
    const auto found = keys.constFind(name);
    if (found == keys.constEnd()) {
        return failure(QStringLiteral("unknown key"));
    }
    if (!focus(window, item)) {
        return failure(QStringLiteral("the item takes no focus"));
    }
    sendKey(window, *found, *found == Qt::Key_Space ? QStringLiteral(" ") : QString());
    return {{QStringLiteral("ok"), true}};
}

QJsonObject accessibleAction(QObject *object, const QString &action) {
    QString actionName;
    if (action == QLatin1String("press")) {
        actionName = QAccessibleActionInterface::pressAction();
    } else if (action == QLatin1String("toggle")) {
        actionName = QAccessibleActionInterface::toggleAction();
    } else {
        return failure(QStringLiteral("unknown action"));
    }
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    if (!accessible || !accessible->actionInterface() ||
        !accessible->actionInterface()->actionNames().contains(actionName)) {
        return failure(QStringLiteral("the item has no such action"));
    }
    accessible->actionInterface()->doAction(actionName);
    return {{QStringLiteral("ok"), true}};
}

QJsonObject route(QQuickWindow *window) {
    QObject *navigator = findObject(window, QStringLiteral("navigator"));
    if (!navigator) {
        return {
            {QStringLiteral("ok"), true}, {QStringLiteral("route"), QString()}, {QStringLiteral("depth"), 0}};
    }
    auto *page = navigator->property("currentItem").value<QQuickItem *>();
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("route"), page ? page->property("routeName").toString() : QString()},
            {QStringLiteral("depth"), navigator->property("depth").toInt()},
            {QStringLiteral("busy"), navigator->property("busy").toBool()}};
}

} // namespace

QJsonObject runAutomationRequest(const AutomationRequest &request) {
    QQuickWindow *window = applicationWindow();
    if (!window) {
        return failure(QStringLiteral("no window"));
    }
    using Kind = AutomationRequest::Kind;
    switch (request.kind) {
    case Kind::Route:
        return route(window);
    case Kind::Grab:
        return window->grabWindow().save(request.path, "PNG")
                   ? QJsonObject{{QStringLiteral("ok"), true}}
                   : failure(QStringLiteral("could not write the image"));
    case Kind::Find:
        return describe(findObject(window, request.name), request.props);
    case Kind::Click:
    case Kind::Type:
    case Kind::Key:
    case Kind::Action:
        break;
    }
    QObject *object = findObject(window, request.name);
    if (!object) {
        return failure(QStringLiteral("no such item"));
    }
    if (request.kind == Kind::Action) {
        return accessibleAction(object, request.action);
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        return failure(QStringLiteral("not an item"));
    }
    if (request.kind == Kind::Click) {
        return click(window, item);
    }
    if (request.kind == Kind::Type) {
        return type(window, item, request.text);
    }
    return key(window, item, request.key);
}
