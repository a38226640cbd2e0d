#pragma once
#include "trayStatus.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

#include <memory>
#include <optional>

// The tray icon with its one-entry menu. The icon and its tooltip show the tunnel's state and
// follow it. A click (left or right) brings the window forward; "Exit" asks the client to end.
// Where the desktop has no tray the client runs on without one.
class SystemTray : public QObject {
    Q_OBJECT

public:
    explicit SystemTray(QWindow *window, TunnelController *tunnel = nullptr);
    ~SystemTray() override;

    // Shows the icon, sets the menu and registers the event handler. Completes with false (and a
    // console message) when the platform has no tray; then nothing of it is set up.
    QCoro::Task<bool> setUp();
    void remove();
    bool isShown() const;

    // Shows the tunnel's state again: after the state, the time or the language changed.
    void refresh();
    QString toolTip() const;

    // Builds the menu: one entry, "Exit" in every language, which asks the client to end.
    void buildMenu();
    QMenu *menu() const { return m_menu.get(); }

    // The tray's event handler, by event name ("click", "right-click", ...).
    void onEvent(const QString &eventName);
    void exitChosen();

    static QString eventName(QSystemTrayIcon::ActivationReason reason);

    // A notification shown as the icon's message; false when no icon shows.
    bool showMessage(const QString &summary, const QString &body);

signals:
    void exitRequested();

private:
    QPointer<QWindow> m_window;
    QPointer<TunnelController> m_tunnel;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::optional<TrayStatus::Mark> m_shownMark;
};
