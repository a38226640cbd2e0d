#pragma once

#include "drivers/tunnelDriver.h"
#include "networkChangeWatcher.h"
#include "sleepWatcher.h"

#include <QObject>
#include <QTimer>

// Asks for the tunnel's connection to be re-established at once when the network under it
// changed or the machine woke up, instead of leaving it to openvpn's ping timeout. A burst of
// network changes (a link going down takes its addresses and routes with it) leads to one
// reconnect, once the burst has been quiet for a moment or has gone on for too long.
class TunnelRecovery : public QObject {
    Q_OBJECT
public:
    TunnelRecovery(TunnelDriver *driver, const QString &tunnelDevice, QObject *parent = nullptr);

    // Starts both watches; either one failing leaves the host running without it.
    void start();

signals:
    // why: a short line for the client's log.
    void reconnectWanted(const QString &why);

private:
    void onNetworkChanged(const NetworkChange &change);
    void onResumed();
    void onStatusChanged(TunnelStatus status);
    bool tunnelNeedsIt() const;
    void reconnect(const QString &why);

    TunnelDriver *m_driver;
    NetworkChangeWatcher m_network;
    SleepWatcher m_sleep;
    QTimer m_quiet;      // restarted by every change of a burst
    QTimer m_burstLimit; // started by its first
    QTimer m_settle;
    // openvpn itself moves the default route while it brings the tunnel up (redirect-gateway
    // without def1), and a tunnel that has just come up was made on the network as it is (the
    // kernel reports a link's carrier up to a second late): until the tunnel has been up for a
    // moment, neither a default route nor anything that came counts; what went always does.
    bool m_settling = true;
    QString m_firstChange;
};
