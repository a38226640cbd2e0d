#pragma once

#include "drivers/tunnelDriver.h"
#include "framedSocket.h"
#include "methodCodec.h"
#include "orderedMap.h"
#include "peerCredentials.h"
#include "trafficMonitor.h"

#include <QHash>
#include <QObject>

#include <functional>

// Serves the two channels over every accepted connection: the methods of "flutter_vpn"
// go to the driver, and the driver's states, log lines and the monitor's flow and
// duration become events for every connection that listens on "flutter_vpn_eventchannel".
// The tunnel belongs to the host: a connection that goes away leaves it as it is.
class VpnService : public QObject {
    Q_OBJECT
public:
    // eventSpeed: see TrafficMonitor.
    explicit VpnService(TunnelDriver *driver, int eventSpeed = 1, QObject *parent = nullptr);

    void addConnection(channel::FramedSocket *connection, const channel::PeerCredentials &peer);
    // Takes the tunnel down and hands the last events to the kernel, then calls done(true);
    // done(false) when the tunnel does not go down in time.
    void shutdown(std::function<void(bool)> done);

private:
    void onFrame(channel::FramedSocket *connection, const channel::Frame &frame);
    channel::Envelope callMethod(const channel::MethodCall &call);
    channel::Envelope connectTunnel(const QVariant &argument);
    channel::Envelope controlEvents(channel::FramedSocket *connection, const channel::MethodCall &call);
    void reply(channel::FramedSocket *connection, quint32 id, const channel::Envelope &envelope);
    void sendEvent(channel::FramedSocket *connection, const channel::OrderedMap &event);
    void broadcast(const channel::OrderedMap &event);
    void onStatusChanged(TunnelStatus status);
    void finishShutdown(bool tunnelDown);

    TunnelDriver *m_driver;
    TrafficMonitor m_monitor;
    QHash<channel::FramedSocket *, int> m_connectionNumbers;
    QList<channel::FramedSocket *> m_listeners; // in the order they started listening
    int m_lastConnectionNumber = 0;
    std::function<void(bool)> m_shutdownDone;
};
