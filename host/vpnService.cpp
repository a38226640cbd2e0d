/*
 * Serves the channel's clients: takes their framed calls, checks who asks and with what, passes
 * them to the one tunnel driver and streams its events back to the connections that listen. A call
 * goes from onFrame through callMethod or controlEvents to a single reply, while driver signals go
 * out through broadcast. The uid that started the tunnel owns it until the driver reports
 * Disconnected; this decides who may control it and who receives its logs, failures and questions.
 * Shutdown stops the tunnel first and reports back once, when it is down or the wait has run out.
 */
#include "vpnService.h"

#include "channelNames.h"
#include "codec.h"
#include "drivers/tunnelCredentials.h"
#include "hostEvents.h"
#include "hostLogging.h"
#include "logText.h"

#include <QTimer>

#include <unistd.h>

namespace names = channel::names;
using channel::Envelope;

Q_LOGGING_CATEGORY(lcService, "orbisgate.host.service")

namespace {

// How long shutdown waits for the driver to report Disconnected before it reports false.
constexpr int kShutdownTimeoutMs = 15000;
// A peer's names (a channel, a server, a user) in the host's log: enough to recognise them.
constexpr qsizetype kMaxLoggedNameLength = 200;

const QString kInvalidArgument = channel::names::kInvalidArgument.toString();
const QString kNotOwner = channel::names::kNotOwner.toString();
const QString kNotOwnerMessage = QStringLiteral("the tunnel was started by another user");

// The connect argument: a map with the four texts; anything else is refused whole, with why in
// problem. The optional switches are the text "true" or "false", or absent (false).
std::optional<TunnelRequest> readTunnelRequest(const QVariant &argument, QString *problem) {
    *problem = QStringLiteral("connect needs a map of the texts Server, Username, Password and Security");
    // The general problem is already set here, so it holds text even after a success; it means
    // something only when nothing is returned.
    const std::optional<channel::OrderedMap> map = channel::asOrderedMap(argument);
    if (!map)
        return std::nullopt;
    // The type must be exactly QString: a number or a bool is refused, although QVariant could
    // convert it. An empty text passes, and connectTunnel does its own check for an empty server.
    const auto text = [&](const QString &key) -> std::optional<QString> {
        const QVariant value = map->value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const auto server = text(channel::names::kConnectServer);
    const auto username = text(channel::names::kConnectUsername);
    const auto password = text(channel::names::kConnectPassword);
    const auto security = text(channel::names::kConnectSecurity);
    if (!server || !username || !password || !security)
        return std::nullopt;
    TunnelRequest request{*server, *username, *password, *security};
    // Each switch name is paired with the address of the field it fills, so both go through the
    // same check. An absent switch leaves its field as it was.
    for (const auto &[key, value] :
         {std::pair{channel::names::kConnectKillSwitch, &request.killSwitch},
          std::pair{channel::names::kConnectAllowLocalNetwork, &request.allowLocalNetwork}}) {
        if (!map->contains(key.toString()))
            continue;
        const std::optional<QString> word = text(key.toString());
        // A value that is present but not a text gives an empty optional, which equals neither
        // word, so a real boolean true is refused like the text "yes".
        if (word != channel::names::kTrue && word != channel::names::kFalse) {
            *problem = QStringLiteral("connect needs %1 to be the text \"%2\" or \"%3\", or absent")
                           .arg(key, channel::names::kTrue, channel::names::kFalse);
            return std::nullopt;
        }
        *value = word == channel::names::kTrue;
    }
    return request;
}

} // namespace

// m_monitor is built before the body runs, so it connects to statusChanged ahead of this service.
// When the tunnel leaves Connected, its ticker is therefore stopped before onStatusChanged tells
// the listeners.
VpnService::VpnService(TunnelDriver *driver, int eventSpeed, QObject *parent)
    : QObject(parent), m_driver(driver), m_monitor(driver, eventSpeed) {
    connect(driver, &TunnelDriver::statusChanged, this, &VpnService::onStatusChanged);
    // Log lines go only to listeners that pass isOwnerOrRoot, as do the failures and questions
    // below.
    connect(driver, &TunnelDriver::logLine, this, [this](const QString &line) {
        broadcast(hostEvents::log(line), [this](uid_t uid) { return isOwnerOrRoot(uid); });
    });
    // Comes before the status it explains, while the tunnel still has its owner.
    connect(driver, &TunnelDriver::failed, this, [this](DriverFailure failure, const QString &message) {
        qCInfo(lcService, "tunnel failed: %s", qPrintable(hostEvents::failureCode(failure)));
        broadcast(hostEvents::failure(failure, oneLogLine(message)),
                  [this](uid_t uid) { return isOwnerOrRoot(uid); });
    });
    connect(driver, &TunnelDriver::challengeRequested, this, [this](const QString &text, bool echo) {
        qCInfo(lcService, "the tunnel waits for the answer to a challenge");
        broadcast(hostEvents::challenge(text, echo), [this](uid_t uid) { return isOwnerOrRoot(uid); });
    });
    connect(driver, &TunnelDriver::proxyCredentialsRequested, this, [this](const ProxyQuestion &question) {
        qCInfo(lcService, "the tunnel waits for the user name and password of its proxy");
        broadcast(hostEvents::proxyCredentials(question), [this](uid_t uid) { return isOwnerOrRoot(uid); });
    });
    // No uid filter here: flow and duration go to every listener, whoever owns the tunnel.
    connect(&m_monitor, &TrafficMonitor::flow, this,
            [this](quint64 sent, quint64 received) { broadcast(hostEvents::flow(sent, received)); });
    connect(&m_monitor, &TrafficMonitor::duration, this,
            [this](qint64 seconds) { broadcast(hostEvents::duration(seconds)); });
}

// The service disposes of the connection once it closes. The peer's uid is recorded here and is
// what every later ownership check goes by; the number only identifies the connection in the log.
void VpnService::addConnection(channel::FramedSocket *connection, const channel::PeerCredentials &peer) {
    const int number = ++m_lastConnectionNumber;
    m_peers.insert(connection, Peer{number, peer.uid});
    qCInfo(lcService, "connection #%d from uid %u (pid %d)", number, unsigned(peer.uid), int(peer.pid));
    connect(connection, &channel::FramedSocket::frameReceived, this,
            [this, connection](const channel::Frame &frame) { onFrame(connection, frame); });
    connect(connection, &channel::FramedSocket::closed, this,
            [this, connection, number](const QString &reason) {
                qCInfo(lcService, "connection #%d closed: %s", number, qPrintable(oneLogLine(reason)));
                // Both containers must drop the pointer before the object goes, or a later
                // broadcast or flush would use it. Deletion is deferred because the connection is
                // still emitting this signal, possibly from inside a send() made by this class.
                m_listeners.removeAll(connection);
                m_peers.remove(connection);
                connection->deleteLater();
            });
}

void VpnService::onFrame(channel::FramedSocket *connection, const channel::Frame &frame) {
    // The host asks its clients nothing, so a reply can only be stray; a message without
    // an id wants no answer, and the host acts only on calls.
    if (frame.kind != channel::FrameKind::Message || frame.id == 0)
        return;

    const Peer caller = m_peers.value(connection);
    const channel::Expected<channel::MethodCall> call = channel::decodeMethodCall(frame.payload);
    // An undecodable call or an unknown channel leaves this envelope as constructed, so a call
    // with an id is answered in those cases too.
    Envelope envelope;
    if (!call) {
        qCWarning(lcService, "connection #%d: undecodable call on %s (%s)", caller.number,
                  qPrintable(oneLogLine(frame.channel, kMaxLoggedNameLength)),
                  qPrintable(oneLogLine(call.error().detail)));
    } else if (frame.channel == names::kMethodChannel) {
        envelope = callMethod(caller, call.value());
    } else if (frame.channel == names::kEventChannel) {
        envelope = controlEvents(connection, call.value());
    }
    reply(connection, frame.id, envelope);

    // A new listener learns the current state right after its subscription is confirmed.
    if (call && frame.channel == names::kEventChannel && call.value().method == names::kListen &&
        envelope.kind == Envelope::Kind::Success)
        sendEvent(connection, hostEvents::status(m_driver->status()));
}

// The status can be read by any peer. The other methods check the caller's uid themselves, since
// their answer depends on whether the tunnel has an owner.
Envelope VpnService::callMethod(const Peer &caller, const channel::MethodCall &call) {
    if (call.method == names::kGetVpnStatus)
        return Envelope::success(channel::statusText(m_driver->status()).toString());
    if (call.method == names::kConnect)
        return connectTunnel(caller, call.argument);
    if (call.method == names::kDisconnect)
        return disconnectTunnel(caller);
    if (call.method == names::kAnswerChallenge)
        return answerChallenge(caller, call.argument);
    if (call.method == names::kAnswerProxyCredentials)
        return answerProxyCredentials(caller, call.argument);
    return Envelope::notImplemented();
}

// Root and the uid the host itself runs as always pass. With owner 1000, uid 1000 passes and 1001
// does not; with no owner, 1000 fails too. That is why the callers that guard a method test
// m_tunnelOwner first: a tunnel without an owner is open to everyone.
bool VpnService::isOwnerOrRoot(uid_t uid) const {
    return uid == 0 || uid == ::geteuid() || (m_tunnelOwner && uid == *m_tunnelOwner);
}

Envelope VpnService::disconnectTunnel(const Peer &caller) {
    if (m_tunnelOwner && !isOwnerOrRoot(caller.uid)) {
        qCWarning(lcService, "connection #%d: uid %u may not take down the tunnel of uid %u", caller.number,
                  unsigned(caller.uid), unsigned(*m_tunnelOwner));
        return Envelope::error(kNotOwner, kNotOwnerMessage);
    }
    qCInfo(lcService, "disconnect requested by uid %u while %s", unsigned(caller.uid),
           qPrintable(channel::statusText(m_driver->status()).toString()));
    // Success means only that the stop was requested. The client learns that the tunnel is down
    // from the status event that follows.
    m_driver->stop();
    return Envelope::success(QVariant());
}

Envelope VpnService::connectTunnel(const Peer &caller, const QVariant &argument) {
    QString problem;
    const std::optional<TunnelRequest> request = readTunnelRequest(argument, &problem);
    if (!request)
        return Envelope::error(kInvalidArgument, problem);
    if (request->server.isEmpty())
        return Envelope::error(kInvalidArgument, QStringLiteral("connect needs a server"));
    // Refused here, before any driver sees them, so that every driver's caller gets the same answer.
    if (const std::optional<QString> problem = credentialProblem(*request))
        return Envelope::error(kInvalidArgument, *problem);
    // m_shutdownDone is set while shutdown waits for Disconnected; a tunnel started now would work
    // against that wait.
    if (m_shutdownDone)
        return Envelope::error(channel::names::kShuttingDown.toString(),
                               QStringLiteral("the host is shutting down"));
    const TunnelStatus status = m_driver->status();
    // Checked before the status, so another user gets the not-owner error, and only someone
    // allowed to disconnect is told to do so first.
    if (m_tunnelOwner && !isOwnerOrRoot(caller.uid))
        return Envelope::error(kNotOwner, kNotOwnerMessage);
    if (status != TunnelStatus::Disconnected)
        return Envelope::error(
            channel::names::kBusy.toString(),
            QStringLiteral("the tunnel is %1; disconnect first").arg(channel::statusText(status)));
    // The password and the profile stay out of the log.
    qCInfo(lcService, "connect requested by uid %u: server %s, user %s, profile of %lld bytes%s",
           unsigned(caller.uid), qPrintable(oneLogLine(request->server, kMaxLoggedNameLength)),
           qPrintable(oneLogLine(request->username, kMaxLoggedNameLength)),
           qint64(request->security.toUtf8().size()),
           !request->killSwitch         ? ""
           : request->allowLocalNetwork ? ", kill switch with the local network"
                                        : ", kill switch");
    // Set before start(), because the driver may emit during that call: its log lines and failures
    // need an owner to reach, and a Disconnected reported at once must clear this owner rather
    // than be followed by a stale one.
    m_tunnelOwner = caller.uid;
    m_driver->start(*request);
    return Envelope::success(QVariant());
}

// The answer is a secret like the password: it goes to the driver and nowhere else.
Envelope VpnService::answerChallenge(const Peer &caller, const QVariant &argument) {
    const std::optional<channel::OrderedMap> map = channel::asOrderedMap(argument);
    const QVariant value = map ? map->value(names::kChallengeAnswer.toString()) : QVariant();
    // A missing map leaves the value invalid, so it is refused by the same type check as a wrong
    // type. An empty text passes and is left to challengeAnswerProblem.
    if (value.typeId() != QMetaType::QString)
        return Envelope::error(kInvalidArgument,
                               QStringLiteral("answerChallenge needs a map with the text Answer"));
    if (m_tunnelOwner && !isOwnerOrRoot(caller.uid))
        return Envelope::error(kNotOwner, kNotOwnerMessage);
    if (const std::optional<QString> problem = challengeAnswerProblem(value.toString()))
        return Envelope::error(kInvalidArgument, *problem);
    // The driver knows whether a challenge is open; false means this answer had no question to go
    // with, for example a second answer to the same one.
    if (!m_driver->answerChallenge(value.toString()))
        return Envelope::error(kInvalidArgument, QStringLiteral("no challenge waits for an answer"));
    qCInfo(lcService, "connection #%d answered the challenge", caller.number);
    return Envelope::success(QVariant());
}

// Secrets like the password: they go to the driver and nowhere else.
Envelope VpnService::answerProxyCredentials(const Peer &caller, const QVariant &argument) {
    const std::optional<channel::OrderedMap> map = channel::asOrderedMap(argument);
    const QVariant username = map ? map->value(names::kProxyUsername.toString()) : QVariant();
    const QVariant password = map ? map->value(names::kProxyPassword.toString()) : QVariant();
    // Both texts are required together; one without the other is refused before the driver is
    // asked.
    if (username.typeId() != QMetaType::QString || password.typeId() != QMetaType::QString)
        return Envelope::error(
            kInvalidArgument,
            QStringLiteral("answerProxyCredentials needs a map with the texts Username and Password"));
    // Same order as answerChallenge: shape, owner, content, and last the driver, so a caller who
    // is not allowed learns nothing about whether a proxy is waiting.
    if (m_tunnelOwner && !isOwnerOrRoot(caller.uid))
        return Envelope::error(kNotOwner, kNotOwnerMessage);
    if (const std::optional<QString> problem =
            proxyCredentialProblem(username.toString(), password.toString()))
        return Envelope::error(kInvalidArgument, *problem);
    if (!m_driver->answerProxyCredentials(username.toString(), password.toString()))
        return Envelope::error(kInvalidArgument,
                               QStringLiteral("no proxy waits for a user name and password"));
    qCInfo(lcService, "connection #%d answered the proxy's question", caller.number);
    return Envelope::success(QVariant());
}

// Any peer may subscribe, whatever its uid; what it then receives is decided for each event in
// broadcast.
Envelope VpnService::controlEvents(channel::FramedSocket *connection, const channel::MethodCall &call) {
    if (call.method == names::kListen) {
        // Listening again restarts the stream: the connection stays subscribed once.
        if (!m_listeners.contains(connection))
            m_listeners.append(connection);
        return Envelope::success(QVariant());
    }
    if (call.method == names::kCancel) {
        // Cancelling without a subscription is an error, so a second cancel in a row fails where
        // the first succeeded.
        if (!m_listeners.removeOne(connection))
            return Envelope::error(channel::names::kNoActiveStream.toString(),
                                   QStringLiteral("No active stream to cancel"));
        return Envelope::success(QVariant());
    }
    return Envelope::notImplemented();
}

void VpnService::reply(channel::FramedSocket *connection, quint32 id, const Envelope &envelope) {
    // If the envelope cannot be encoded, the reply goes out with an empty payload, so the caller
    // is not left waiting on its id.
    const channel::Expected<QByteArray> payload = channel::encodeEnvelope(envelope);
    connection->send(channel::Frame::reply(id, payload ? payload.value() : QByteArray()));
}

void VpnService::sendEvent(channel::FramedSocket *connection, const channel::OrderedMap &event) {
    const channel::Expected<QByteArray> payload =
        channel::encodeEnvelope(Envelope::success(QVariant::fromValue(event)));
    // Id 0 marks a message that wants no answer, the same meaning onFrame gives it on incoming
    // frames.
    connection->send(channel::Frame::message(0, names::kEventChannel, payload.value()));
}

// The event is encoded once and the same frame goes to each chosen listener. An empty forUid
// selects them all.
void VpnService::broadcast(const channel::OrderedMap &event, const std::function<bool(uid_t)> &forUid) {
    if (m_listeners.isEmpty())
        return;
    const channel::Expected<QByteArray> payload =
        channel::encodeEnvelope(Envelope::success(QVariant::fromValue(event)));
    const channel::Frame frame = channel::Frame::message(0, names::kEventChannel, payload.value());
    // send() may close a connection that does not read, which takes it off the list.
    const QList<channel::FramedSocket *> listeners = m_listeners;
    for (channel::FramedSocket *connection : listeners) {
        if (!forUid || forUid(m_peers.value(connection).uid))
            connection->send(frame);
    }
}

// The owner is kept through every status but Disconnected, so a reconnect or a slow stop does not
// open the tunnel to other users. The shutdown is finished last, so that the final status event is
// already queued when finishShutdown flushes.
void VpnService::onStatusChanged(TunnelStatus status) {
    qCInfo(lcService, "tunnel %s", qPrintable(channel::statusText(status).toString()));
    broadcast(hostEvents::status(status));
    if (status == TunnelStatus::Disconnected)
        m_tunnelOwner.reset();
    if (status == TunnelStatus::Disconnected && m_shutdownDone)
        finishShutdown(true);
}

void VpnService::reconnectTunnel(const QString &why) {
    const TunnelStatus status = m_driver->status();
    // Only a tunnel that has been up is restarted; in other states the call does nothing and logs
    // nothing. Reasserting counts as well, so a link that goes down and then comes up can cause
    // two restarts, the second cutting short the first attempt.
    if (status != TunnelStatus::Connected && status != TunnelStatus::Reasserting)
        return;
    const QString line = oneLogLine(why);
    qCInfo(lcService, "%s", qPrintable(line));
    // Sent before the driver acts, so the owner reads the reason ahead of the status changes it
    // causes.
    broadcast(hostEvents::log(line), [this](uid_t uid) { return isOwnerOrRoot(uid); });
    m_driver->reconnectNow(why);
}

void VpnService::shutdown(std::function<void(bool)> done) {
    // The callback doubles as the flag that a shutdown is under way, so it must not be empty. It
    // is stored before stop(), since the driver may report Disconnected during that call and
    // onStatusChanged then finishes the shutdown.
    m_shutdownDone = std::move(done);
    if (m_driver->status() == TunnelStatus::Disconnected) {
        finishShutdown(true);
        return;
    }
    m_driver->stop();
    QTimer::singleShot(kShutdownTimeoutMs, this, [this] {
        // An empty callback means the tunnel went down in time and the result was already
        // reported.
        if (m_shutdownDone)
            finishShutdown(false);
    });
}

// The process ends right after this, before the event loop would write the last events.
void VpnService::finishShutdown(bool tunnelDown) {
    // Goes over all peers, not just listeners, so that pending replies are written too. keys()
    // returns a copy, so a connection that closes during its flush can leave m_peers without
    // disturbing the loop.
    for (channel::FramedSocket *connection : m_peers.keys())
        connection->flush();
    // The member is emptied before the callback runs, so neither the timer nor a later
    // Disconnected can report a second time.
    std::exchange(m_shutdownDone, {})(tunnelDown);
}
