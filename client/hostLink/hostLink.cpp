#include "hostLink.h"

#include "channelNames.h"
#include "components/async.h"
#include "peerCredentials.h"
#include "pendingCall.h"

#include <QCoro/QCoroSignal>
#include <QLocalSocket>
#include <QLoggingCategory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcHostLink, "orbisgate.client.hostlink")

namespace names = channel::names;

namespace {

// What a failed connect to the socket means for the user.
LinkCause causeOf(QLocalSocket::LocalSocketError error) {
    return error == QLocalSocket::SocketAccessError ? LinkCause::AccessRefused : LinkCause::NoHost;
}

constexpr int kConnectTimeoutMs = 3000;
constexpr int kFirstRetryMs = 250;
// A restarted host is found within about a second, however long it was gone; a refused connect
// to a local socket costs next to nothing.
constexpr int kLongestRetryMs = 1000;

} // namespace

HostLink::HostLink(QString socketPath, QObject *parent, std::chrono::milliseconds replyTimeout)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_replyTimeoutMs(replyTimeout),
      m_retryDelayMs(kFirstRetryMs) {
    m_replyTimeout.setSingleShot(true);
    connect(&m_replyTimeout, &QTimer::timeout, this, &HostLink::expireLateCalls);
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this,
            [this] { onConnectFailed(LinkCause::NoHost, QStringLiteral("connecting timed out")); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (isListening())
            ensureConnecting();
    });
}

HostLink::~HostLink() {
    failAll(LinkCause::NotSent, QStringLiteral("the channel was closed"));
}

QCoro::Task<channel::Envelope> HostLink::call(QString channelName, QString method, QVariant argument) {
    PendingCall pending{QDeadlineTimer(m_replyTimeoutMs)};
    // Listening before the call goes out, so that an end found at once (a refused connect, a failed
    // send) comes through the event loop like any other.
    auto ended = qCoro(&pending, &PendingCall::ended);
    send(pending, std::move(channelName), method, argument);
    co_await ended;
    // Nothing of the link from here on: it may be gone.
    co_return pending.takeReply();
}

void HostLink::send(PendingCall &call, QString channelName, const QString &method, const QVariant &argument) {
    const channel::Expected<QByteArray> payload = channel::encodeMethodCall(method, argument);
    if (!payload) {
        call.fail(LinkCause::NotSent, payload.error().detail);
        return;
    }
    const quint32 id = ++m_lastId;
    m_pending.insert(id, &call);
    if (!m_replyTimeout.isActive())
        m_replyTimeout.start(m_replyTimeoutMs);
    sendOrQueue(channel::Frame::message(id, std::move(channelName), payload.value()));
}

void HostLink::sendOrQueue(const channel::Frame &frame) {
    if (m_socket) {
        m_socket->send(frame); // a failed send closes the connection, which fails the call
        return;
    }
    m_outbox.append(frame);
    ensureConnecting();
}

void HostLink::ensureConnecting() {
    if (m_socket || m_connecting)
        return;
    m_retry.stop();
    m_connecting = new QLocalSocket(this);
    QLocalSocket *socket = m_connecting;
    connect(socket, &QLocalSocket::connected, this, &HostLink::onSocketConnected);
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] {
        if (socket == m_connecting)
            onConnectFailed(causeOf(socket->error()), socket->errorString());
    });
    m_connectTimeout.start(kConnectTimeoutMs);
    socket->connectToServer(m_socketPath); // may report success or failure before it returns
}

void HostLink::onSocketConnected() {
    QLocalSocket *socket = std::exchange(m_connecting, nullptr);
    m_connectTimeout.stop();
    socket->disconnect(this);

    // Nothing, the password least of all, goes to a socket served by another user.
    const auto peer = channel::readPeerCredentials(int(socket->socketDescriptor()));
    if (!peer || !channel::clientTrusts(*peer, getuid())) {
        socket->abort();
        socket->deleteLater();
        const QString why =
            peer
                ? QStringLiteral("refused the socket at %1: served by uid %2, neither root nor this user")
                      .arg(m_socketPath)
                      .arg(peer->uid)
                : QStringLiteral("refused the socket at %1: its peer cannot be identified").arg(m_socketPath);
        qCWarning(lcHostLink, "%s", qPrintable(why));
        failAll(LinkCause::UntrustedPeer, why);
        setPresent(false, LinkCause::UntrustedPeer);
        scheduleRetry();
        return;
    }

    auto *connection = new channel::FramedSocket(socket, channel::FramedSocket::kDefaultSendQueueLimit, this);
    if (!connection->isOpen()) { // out of descriptors, most likely: it never opened, so it never closes
        delete connection;
        onConnectFailed(LinkCause::NoHost, QStringLiteral("cannot take over the connection"));
        return;
    }
    m_socket = connection;
    m_closeCause.reset();
    connect(m_socket, &channel::FramedSocket::frameReceived, this, &HostLink::onFrame);
    connect(m_socket, &channel::FramedSocket::closed, this, &HostLink::onClosed);
    m_retryDelayMs = kFirstRetryMs;
    setPresent(true);
    if (!m_socket)
        return; // closed by a receiver of the change

    if (isListening())
        sendEventControl(QString(names::kListen));
    const QList<channel::Frame> outbox = std::exchange(m_outbox, {});
    for (const channel::Frame &frame : outbox) {
        if (!m_socket)
            break;
        m_socket->send(frame);
    }
}

void HostLink::onConnectFailed(LinkCause cause, const QString &why) {
    if (QLocalSocket *socket = std::exchange(m_connecting, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_connectTimeout.stop();
    failAll(cause, QStringLiteral("cannot reach the VPN host at %1: %2").arg(m_socketPath, why));
    setPresent(false, cause);
    scheduleRetry();
}

void HostLink::onClosed(const QString &reason) {
    std::exchange(m_socket, nullptr)->deleteLater();
    const LinkCause cause = std::exchange(m_closeCause, std::nullopt).value_or(LinkCause::Closed);
    failAll(cause, cause == LinkCause::AccessRefused
                       ? QStringLiteral("the VPN host refused this user: %1").arg(reason)
                       : QStringLiteral("the VPN host went away: %1").arg(reason));
    setPresent(false, cause);
    scheduleRetry();
}

void HostLink::setPresent(bool present, LinkCause absence) {
    const std::pair<bool, LinkCause> now{present, present ? LinkCause::NoHost : absence};
    if (m_present == now)
        return;
    m_present = now;
    emit presenceChanged(now.first, now.second);
}

void HostLink::failAll(LinkCause cause, const QString &why) {
    m_outbox.clear();
    const auto pending = std::exchange(m_pending, {});
    for (const QPointer<PendingCall> &call : pending) {
        if (call)
            call->fail(cause, why);
    }
}

void HostLink::expireLateCalls() {
    std::optional<std::chrono::milliseconds> earliest;
    QList<QPointer<PendingCall>> late;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (!it.value() || it.value()->deadline().hasExpired()) {
            late.append(it.value());
            it = m_pending.erase(it);
            continue;
        }
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(it.value()->deadline().remainingTimeAsDuration());
        earliest = earliest ? std::min(*earliest, remaining) : remaining;
        ++it;
    }
    if (earliest)
        m_replyTimeout.start(std::max(*earliest, std::chrono::milliseconds(1)));
    for (const QPointer<PendingCall> &call : late) {
        if (call)
            call->fail(LinkCause::NoReply, QStringLiteral("no reply from the VPN host"));
    }
}

// Only a subscription brings the connection back by itself; calls reconnect when made.
void HostLink::scheduleRetry() {
    if (!isListening() || m_retry.isActive())
        return;
    m_retry.start(m_retryDelayMs);
    m_retryDelayMs = std::min(m_retryDelayMs * 2, kLongestRetryMs);
}

void HostLink::onFrame(const channel::Frame &frame) {
    if (frame.kind == channel::FrameKind::Reply) {
        if (const QPointer<PendingCall> pending = m_pending.take(frame.id))
            pending->settle(frame.payload);
        // else a reply to nothing we asked, or too late
        return;
    }
    if (frame.id != 0) { // the host calls nothing on the client
        m_socket->send(channel::Frame::reply(frame.id, {}));
        return;
    }
    if (frame.channel == names::kEventChannel)
        deliverEvent(frame.payload);
}

void HostLink::deliverEvent(const QByteArray &payload) {
    const channel::Expected<channel::Envelope> envelope = channel::decodeEnvelope(payload);
    if (!envelope) {
        qCWarning(lcHostLink, "unhandled error on the VPN event stream: %s",
                  qPrintable(envelope.error().detail));
        return;
    }
    switch (envelope.value().kind) {
    case channel::Envelope::Kind::NotImplemented: // the host ended the stream
        m_onEvent = {};
        return;
    case channel::Envelope::Kind::Error:
        // A host that refuses this user says so once, then closes the connection.
        if (envelope.value().code == names::kAccessDenied)
            m_closeCause = LinkCause::AccessRefused;
        qCWarning(lcHostLink, "unhandled error on the VPN event stream: %s: %s",
                  qPrintable(envelope.value().code), qPrintable(envelope.value().message.toString()));
        return;
    case channel::Envelope::Kind::Success:
        break;
    }
    if (!m_onEvent)
        return;
    // A handler that fails on one event is reported, and the next event is delivered as usual.
    const EventHandler handler = m_onEvent;
    try {
        handler(envelope.value().result);
    } catch (const std::exception &error) {
        qCWarning(lcHostLink, "unhandled error in the VPN event handler: %s", error.what());
    } catch (...) {
        qCWarning(lcHostLink, "unhandled error in the VPN event handler");
    }
}

void HostLink::listen(EventHandler onEvent) {
    m_onEvent = std::move(onEvent);
    if (m_socket)
        sendEventControl(QString(names::kListen));
    else
        ensureConnecting();
}

void HostLink::cancel() {
    if (!isListening())
        return;
    m_onEvent = {};
    m_retry.stop();
    if (m_socket)
        sendEventControl(QString(names::kCancel));
}

// Subscribing and cancelling are not awaited by anyone: a failure is only reported.
void HostLink::sendEventControl(QString method) {
    const char *const what = method == names::kListen ? "event channel listen" : "event channel cancel";
    Async::startDetached(
        [](QPointer<HostLink> link, QString name) -> QCoro::Task<> {
            try {
                QCoro::Task<channel::Envelope> call =
                    link->call(QString(names::kEventChannel), name, QVariant());
                const channel::Envelope reply = co_await call;
                if (reply.kind == channel::Envelope::Kind::Error)
                    qCWarning(lcHostLink, "unhandled error from the VPN host on %s: %s: %s", qPrintable(name),
                              qPrintable(reply.code), qPrintable(reply.message.toString()));
                else if (reply.kind == channel::Envelope::Kind::NotImplemented)
                    qCWarning(lcHostLink, "the VPN host has no event channel");
            } catch (const HostLinkError &error) {
                // A cancel cut off by the connection going away has done its job: no stream is left. A
                // link that is gone has no subscription left to report on.
                if (link && name != names::kCancel)
                    qCWarning(lcHostLink, "unhandled error on %s: %s", qPrintable(name), error.what());
            }
        }(QPointer<HostLink>(this), std::move(method)),
        what);
}
