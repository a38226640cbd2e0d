#pragma once
#include "desktopNotifier.h"
#include "tunnel/tunnelFailure.h"

#include <QObject>
#include <QString>

class InfoModel;
class TunnelController;

// What the client tells the desktop about, in the current language: the tunnel came up, a connect
// failed or a tunnel dropped (with the reason), and a newer version is offered (once per version).
// A disconnect the user asked for is no failure, so it is not told.
class AppNotifications : public QObject {
    Q_OBJECT

public:
    AppNotifications(TunnelController &tunnel, InfoModel &info, DesktopNotifier::TrayMessage trayMessage,
                     QObject *parent = nullptr);

    void tunnelConnected();
    void tunnelFailed(TunnelFailure failure, const QString &text);
    void versionOffered(const QString &version);

private:
    DesktopNotifier m_notifier;
    QString m_versionTold;
};
