#include "hostLink.h"

#include "channelNames.h"
#include "peerCredentials.h"
#include "vpnChannelError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include <coroutine>
#include <sched.h>
#include <unistd.h>

namespace names = channel::names;

namespace {

constexpr int kConnectTimeoutMs = 3000;
constexpr int kFirstRetryMs = 250;
// A restarted host is found within about a second, however long it was gone; a refused connect
// to a local socket costs next to nothing.
constexpr int kLongestRetryMs = 1000;

} // namespace

// A call waiting for its reply; finished once, with a reply or a failure.
struct HostLink::PendingCall {
    std::optional<channel::Envelope> reply;
    std::optional<QString> failure;
    std::coroutine_handle<> waiter;
    QDeadlineTimer deadline;

    bool isDone() const { return reply || failure; }

    void settle(const QByteArray &payload) {
        channel::Expected<channel::Envelope> envelope = channel::decodeEnvelope(payload);
        if (envelope)
            reply = std::move(envelope).value();
        else
            failure = envelope.error().detail;
    }

    // Resumes the waiter right here. Only from a frame handler that touches nothing of the link
    // afterwards: the waiter's code may make further calls, or even delete the link.
    void finishNow() {
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }

    // Resumes the waiter on a later turn of the loop: for failures, which are found while the
    // link is in the middle of its own work (closing, expiring, being destroyed).
    void finish() {
        auto handle = std::exchange(waiter, {});
        if (!handle)
            return;
        if (QCoreApplication *application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                application, [handle] { handle.resume(); }, Qt::QueuedConnection);
            return;
        }
        // The application is gone (a link torn down with it), so there is no later turn. The waiter
        // is parked for good: resuming it now could run code of objects already destroyed.
        parkedForGood().append(handle.address());
    }

    // Never freed, so the frames of parked waiters stay referenced until the process ends.
    static QList<void *> &parkedForGood() {
        static auto *const parked = new QList<void *>;
        return *parked;
    }
};

bool HostLink::Reply::await_ready() const noexcept {
    return m_call->isDone();
}

void HostLink::Reply::await_suspend(std::coroutine_handle<> waiter) noexcept {
    m_call->waiter = waiter;
}

channel::Envelope HostLink::Reply::await_resume() {
    if (m_call->failure)
        throw VpnChannelError::channel(*m_call->failure);
    return std::move(*m_call->reply);
}

HostLink::HostLink(QString socketPath, QObject *parent, std::chrono::milliseconds replyTimeout,
                   std::chrono::microseconds briefWait)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_replyTimeoutMs(replyTimeout),
      m_briefWait(briefWait), m_retryDelayMs(kFirstRetryMs) {
    m_replyTimeout.setSingleShot(true);
    connect(&m_replyTimeout, &QTimer::timeout, this, &HostLink::expireLateCalls);
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this,
            [this] { onConnectFailed(QStringLiteral("connecting timed out")); });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (isListening())
            ensureConnecting();
    });
}

HostLink::~HostLink() {
    failAll(QStringLiteral("the channel was closed"));
}

HostLink::Reply HostLink::call(QString channelName, QString method, QVariant argument) {
    auto pending = std::make_shared<PendingCall>();
    const channel::Expected<QByteArray> payload = channel::encodeMethodCall(method, argument);
    if (!payload) {
        pending->failure = payload.error().detail;
        return Reply(std::move(pending));
    }

    const quint32 id = ++m_lastId;
    pending->deadline = QDeadlineTimer(m_replyTimeoutMs);
    m_pending.insert(id, pending);
    if (!m_replyTimeout.isActive())
        m_replyTimeout.start(m_replyTimeoutMs);
    sendOrQueue(channel::Frame::message(id, std::move(channelName), payload.value()));
    if (m_socket && !pending->isDone())
        awaitBriefly(id, *pending);
    return Reply(std::move(pending));
}

// The host answers most calls within microseconds, while handing the wait to the event loop and
// being woken by it costs the caller more than the whole round trip: so the call first gives the
// host the processor for a moment and looks for its reply on the socket itself. Nothing else read
// meanwhile (events, other replies, the end of the connection) is acted on here: it waits for the
// event loop, so no receiver's code runs under the caller.
void HostLink::awaitBriefly(quint32 id, PendingCall &call) {
    const auto giveUp = std::chrono::steady_clock::now() + m_briefWait;
    do {
        ::sched_yield(); // on a shared processor the host runs now; on another one it is under way
        m_socket->readAvailable();
        if (std::optional<channel::Frame> reply = m_socket->takeReply(id)) {
            m_pending.remove(id);
            call.settle(reply->payload);
            return;
        }
    } while (m_socket->isOpen() && std::chrono::steady_clock::now() < giveUp);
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
            onConnectFailed(socket->errorString());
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
        qWarning("%s", qPrintable(why));
        failAll(why);
        setPresent(false);
        scheduleRetry();
        return;
    }

    auto *connection = new channel::FramedSocket(socket, channel::FramedSocket::kDefaultSendQueueLimit, this);
    if (!connection->isOpen()) { // out of descriptors, most likely: it never opened, so it never closes
        delete connection;
        onConnectFailed(QStringLiteral("cannot take over the connection"));
        return;
    }
    m_socket = connection;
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

void HostLink::onConnectFailed(const QString &why) {
    if (QLocalSocket *socket = std::exchange(m_connecting, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_connectTimeout.stop();
    failAll(QStringLiteral("cannot reach the VPN host at %1: %2").arg(m_socketPath, why));
    setPresent(false);
    scheduleRetry();
}

void HostLink::onClosed(const QString &reason) {
    std::exchange(m_socket, nullptr)->deleteLater();
    failAll(QStringLiteral("the VPN host went away: %1").arg(reason));
    setPresent(false);
    scheduleRetry();
}

void HostLink::setPresent(bool present) {
    if (m_present == present)
        return;
    m_present = present;
    emit presenceChanged(present);
}

void HostLink::failAll(const QString &why) {
    m_outbox.clear();
    const auto pending = std::exchange(m_pending, {});
    for (const auto &call : pending) {
        call->failure = why;
        call->finish();
    }
}

void HostLink::expireLateCalls() {
    std::optional<std::chrono::milliseconds> earliest;
    QList<std::shared_ptr<PendingCall>> late;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it.value()->deadline.hasExpired()) {
            late.append(it.value());
            it = m_pending.erase(it);
            continue;
        }
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(it.value()->deadline.remainingTimeAsDuration());
        earliest = earliest ? std::min(*earliest, remaining) : remaining;
        ++it;
    }
    if (earliest)
        m_replyTimeout.start(std::max(*earliest, std::chrono::milliseconds(1)));
    for (const auto &call : late) {
        call->failure = QStringLiteral("no reply from the VPN host");
        call->finish();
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
        const auto pending = m_pending.take(frame.id);
        if (!pending)
            return; // a reply to nothing we asked, or too late
        pending->settle(frame.payload);
        // At once: a reply is the end of a round trip, and a later turn would cost the caller a
        // wake-up of the event loop. Nothing of this object is used after it.
        pending->finishNow();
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
        qWarning("unhandled error on the VPN event stream: %s", qPrintable(envelope.error().detail));
        return;
    }
    switch (envelope.value().kind) {
    case channel::Envelope::Kind::NotImplemented: // the host ended the stream
        m_onEvent = {};
        return;
    case channel::Envelope::Kind::Error:
        qWarning("unhandled error on the VPN event stream: %s: %s", qPrintable(envelope.value().code),
                 qPrintable(envelope.value().message.toString()));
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
        qWarning("unhandled error in the VPN event handler: %s", error.what());
    } catch (...) {
        qWarning("unhandled error in the VPN event handler");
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
    [](HostLink *link, QString name) -> QCoro::Task<> {
        try {
            HostLink::Reply call = link->call(QString(names::kEventChannel), name, QVariant());
            const channel::Envelope reply = co_await call;
            if (reply.kind == channel::Envelope::Kind::Error)
                qWarning("unhandled error from the VPN host on %s: %s: %s", qPrintable(name),
                         qPrintable(reply.code), qPrintable(reply.message.toString()));
            else if (reply.kind == channel::Envelope::Kind::NotImplemented)
                qWarning("the VPN host has no event channel");
        } catch (const VpnChannelError &error) {
            // A cancel cut off by the connection going away has done its job: no stream is left.
            if (name != names::kCancel)
                qWarning("unhandled error on %s: %s", qPrintable(name), error.what());
        }
    }(this, std::move(method));
}
