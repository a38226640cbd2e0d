#pragma once
#include <QObject>
#include <QString>

#include <functional>

// Shows a desktop notification: through the desktop's notification service
// (org.freedesktop.Notifications on the session bus) where there is one, else as the tray icon's
// message, else not at all (one console line).
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    // Shows the message on the tray icon; false when no tray icon shows.
    using TrayMessage = std::function<bool(const QString &summary, const QString &body)>;

    explicit DesktopNotifier(TrayMessage trayMessage, QObject *parent = nullptr);

    // Returns at once; the service's answer (or its absence) is handled when it comes.
    void notify(const QString &summary, const QString &body);

private:
    void fallBack(const QString &summary, const QString &body);

    TrayMessage m_trayMessage;
};
