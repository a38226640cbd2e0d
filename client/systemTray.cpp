#include "systemTray.h"

#include "components/async.h"

#include <QDebug>
#include <QIcon>

SystemTray::SystemTray(QWindow *window) : m_window(window) {}

SystemTray::~SystemTray() { remove(); }

QCoro::Task<bool> SystemTray::setUp()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qInfo() << "system tray: no tray on this desktop; running without a tray icon";
        co_return false;
    }
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32.png")));
    m_icon->show();
    co_await Async::nextTurn();

    m_menu = std::make_unique<QMenu>();
    QAction *exit = m_menu->addAction(QStringLiteral("Exit"));
    QObject::connect(exit, &QAction::triggered, [this] { exitChosen(); });
    co_await Async::nextTurn();

    m_icon->setContextMenu(m_menu.get());
    co_await Async::nextTurn();

    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            onEvent(QStringLiteral("click"));
            break;
        case QSystemTrayIcon::Context:
            onEvent(QStringLiteral("right-click"));
            break;
        case QSystemTrayIcon::DoubleClick:
            onEvent(QStringLiteral("double-click"));
            break;
        default:
            onEvent(QStringLiteral("other"));
            break;
        }
    });
    co_return true;
}

void SystemTray::onEvent(const QString &eventName)
{
    qInfo().noquote() << "eventName: " + eventName;
    if ((eventName == QLatin1String("click") || eventName == QLatin1String("right-click")) && m_window) {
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
