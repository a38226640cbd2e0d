#pragma once
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <memory>

// The tray icon with its one-entry menu. A click (left or right) brings the window forward;
// "Exit" closes the window.
class SystemTray {
public:
    explicit SystemTray(QWindow *window);
    ~SystemTray();

    // Shows the icon, sets the menu and registers the event handler. Completes with false (and a
    // console message) when the platform has no tray.
    QCoro::Task<bool> setUp();
    void remove();
    bool isShown() const;

    // The tray's event handler, by event name ("click", "right-click", ...).
    void onEvent(const QString &eventName);
    void exitChosen();

private:
    QPointer<QWindow> m_window;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};
