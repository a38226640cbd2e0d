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
#include <optional>

// Serves the two channels over every accepted connection: the methods of "flutter_vpn"
// go to the driver, and the driver's states, log lines and the monitor's flow and
// duration become events for the connections that listen on "flutter_vpn_eventchannel".
// The tunnel belongs to the user who connected it: only that user or root (or the host's
// own user) may take it down or replace it, and only they get its log lines and the reason
// it failed; states, flow and duration go to every listener. A connection that goes away leaves the tunnel as
// it is.
class VpnService : public QObject {
    Q_OBJECT
public:
    // eventSpeed: see TrafficMonitor.
    explicit VpnService(TunnelDriver *driver, int eventSpeed = 1, QObject *parent = nullptr);

    void addConnection(channel::FramedSocket *connection, const channel::PeerCredentials &peer);
    // Takes the tunnel down and hands the last events to the kernel, then calls done(true);
    // done(false) when the tunnel does not go down in time.
    void shutdown(std::function<void(bool)> done);
    // Re-establishes a tunnel that is up or coming back, telling its owner why; nothing otherwise.
    void reconnectTunnel(const QString &why);

private:
    struct Peer {
        int number = 0; // for the log
        uid_t uid = 0;
    };

    void onFrame(channel::FramedSocket *connection, const channel::Frame &frame);
    channel::Envelope callMethod(const Peer &caller, const channel::MethodCall &call);
    channel::Envelope connectTunnel(const Peer &caller, const QVariant &argument);
    channel::Envelope disconnectTunnel(const Peer &caller);
    channel::Envelope answerChallenge(const Peer &caller, const QVariant &argument);
    channel::Envelope answerProxyCredentials(const Peer &caller, const QVariant &argument);
    // Root and the host's own user act on any tunnel; others only on the one they started.
    bool isOwnerOrRoot(uid_t uid) const;
    channel::Envelope controlEvents(channel::FramedSocket *connection, const channel::MethodCall &call);
    void reply(channel::FramedSocket *connection, quint32 id, const channel::Envelope &envelope);
    void sendEvent(channel::FramedSocket *connection, const channel::OrderedMap &event);
    // To every listener, or to those whose uid forUid accepts.
    void broadcast(const channel::OrderedMap &event, const std::function<bool(uid_t)> &forUid = {});
    void onStatusChanged(TunnelStatus status);
    void finishShutdown(bool tunnelDown);

    TunnelDriver *m_driver;
    TrafficMonitor m_monitor;
    QHash<channel::FramedSocket *, Peer> m_peers;
    QList<channel::FramedSocket *> m_listeners; // in the order they started listening
    int m_lastConnectionNumber = 0;
    std::optional<uid_t> m_tunnelOwner; // set while the tunnel is anything but disconnected
    std::function<void(bool)> m_shutdownDone;
};
