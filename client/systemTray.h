#pragma once
#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <memory>

// The tray icon with its one-entry menu. A click (left or right) brings the window forward;
// "Exit" closes the window. Where the desktop has no tray the client runs on without one.
class SystemTray : public QObject {
    Q_OBJECT

public:
    explicit SystemTray(QWindow *window);
    ~SystemTray() override;

    // Shows the icon, sets the menu and registers the event handler. Completes with false (and a
    // console message) when the platform has no tray; then nothing of it is set up.
    QCoro::Task<bool> setUp();
    void remove();
    bool isShown() const;

    // Builds the menu: one entry, "Exit" in every language, which closes the window.
    void buildMenu();
    QMenu *menu() const { return m_menu.get(); }

    // The tray's event handler, by event name ("click", "right-click", ...).
    void onEvent(const QString &eventName);
    void exitChosen();

    static QString eventName(QSystemTrayIcon::ActivationReason reason);

    // A notification shown as the icon's message; false when no icon shows.
    bool showMessage(const QString &summary, const QString &body);

private:
    QPointer<QWindow> m_window;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};
