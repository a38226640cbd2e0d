#include "systemTray.h"

#include "components/async.h"

#include <QDebug>
#include <QIcon>

SystemTray::SystemTray(QWindow *window) : m_window(window) {}

SystemTray::~SystemTray() { remove(); }

QCoro::Task<bool> SystemTray::setUp()
{
    // The tray may be removed (and this object deleted) while a step waits.
    QPointer<SystemTray> self(this);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qInfo() << "system tray: no tray on this desktop; running without a tray icon";
        co_return false;
    }
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32.png")));
    m_icon->show();
    co_await Async::nextTurn();
    if (!self || !m_icon) {
        co_return false;
    }

    buildMenu();
    co_await Async::nextTurn();
    if (!self || !m_icon) {
        co_return false;
    }

    m_icon->setContextMenu(m_menu.get());
    co_await Async::nextTurn();
    if (!self || !m_icon) {
        co_return false;
    }

    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onEvent(eventName(reason)); });
    co_return true;
}

void SystemTray::buildMenu()
{
    m_menu = std::make_unique<QMenu>();
    // Shown as written in every language.
    QAction *exit = m_menu->addAction(QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, &SystemTray::exitChosen);
}

QString SystemTray::eventName(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return QStringLiteral("click");
    case QSystemTrayIcon::Context:
        return QStringLiteral("right-click");
    case QSystemTrayIcon::DoubleClick:
        return QStringLiteral("double-click");
    case QSystemTrayIcon::MiddleClick:
        return QStringLiteral("middle-click");
    case QSystemTrayIcon::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void SystemTray::onEvent(const QString &eventName)
{
    qInfo().noquote() << "eventName: " + eventName;
    if ((eventName == QLatin1String("click") || eventName == QLatin1String("right-click")) && m_window) {
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
}

void SystemTray::exitChosen()
{
    if (m_window) {
        m_window->close();
    }
}

void SystemTray::remove()
{
    if (m_icon) {
        m_icon->hide();
    }
    m_icon.reset();
    m_menu.reset();
}

bool SystemTray::isShown() const { return m_icon && m_icon->isVisible(); }

bool SystemTray::showMessage(const QString &summary, const QString &body)
{
    if (!isShown()) {
        return false;
    }
    m_icon->showMessage(summary, body, m_icon->icon());
    return true;
}
