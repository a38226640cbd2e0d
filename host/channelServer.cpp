/*
 * Accepts local stream connections on a socket file and turns the admitted ones into framed
 * sockets for its listener to serve. The notifier wakes the accept loop, which drains the queue
 * and passes each descriptor through the credential check, the two connection limits and the
 * takeover before the signal hands it out. A passing accept error switches the notifier off and
 * lets a single-shot timer retry; other lasting errors close the listener and are signalled. The
 * counters behind the limits go up on admission and down when the framed socket is destroyed, so
 * whoever receives a connection must delete it to free its place.
 */
#include "channelServer.h"

#include "channelNames.h"
#include "hostLogging.h"
#include "methodCodec.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kBacklog = 128;
constexpr int kAcceptPauseMs = 100;

// Errors after which accepting works again once descriptors or memory are freed, or at once.
bool isPassing(int error) {
    // An error listed here costs only a pause. Any other one, apart from the interruption and
    // empty-queue cases handled before this is asked, ends listening.
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
        return true;
    default:
        return false;
    }
}

// The refusal as an error event, written once without waiting: the peer learns why it is
// closed if its socket has room, and the host never blocks on it.
void tellRefused(int descriptor, QLatin1StringView code, const QString &why) {
    const channel::Expected<QByteArray> payload =
        channel::encodeEnvelope(channel::Envelope::error(code.toString(), why));
    const channel::Expected<QByteArray> frame =
        channel::encodeFrame(channel::Frame::message(0, channel::names::kEventChannel, payload.value()));
    // A reply that cannot be framed is skipped, and the result of the send is ignored, because the
    // caller closes the descriptor either way. MSG_NOSIGNAL keeps a peer that has already hung up
    // from raising SIGPIPE in the host.
    if (frame)
        (void)::send(descriptor, frame.value().constData(), size_t(frame.value().size()),
                     MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace

ChannelServer::ChannelServer(std::optional<gid_t> allowedGroup, PeerLimits limits, QObject *parent)
    : QObject(parent), m_allowedGroup(allowedGroup), m_limits(limits) {
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPauseMs);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        // The notifier is enabled before the attempt, so that if accepting fails again
        // pauseAccepting has the last word and leaves it disabled until the next timeout.
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptPending();
    });
}

ChannelServer::~ChannelServer() {
    close();
}

bool ChannelServer::listen(const QString &path, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    // A path as long as the field is refused too, since one byte must stay for the terminating
    // zero: with Linux's 108-byte field, 107 bytes fit and 108 do not. The zero itself comes from
    // the empty initialiser of the address.
    if (native.size() >= qsizetype(sizeof(address.sun_path))) {
        *error = QStringLiteral("the socket path %1 is too long").arg(path);
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));

    // The listener must be non-blocking because acceptPending calls accept until the queue is
    // empty; a blocking one would hold up the event loop on that last call.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::listen(listener, kBacklog) != 0) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, qt_error_string(errno));
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    m_listener = listener;
    m_path = path;
    m_notifier = new QSocketNotifier(qintptr(m_listener), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ChannelServer::acceptPending);
    return true;
}

void ChannelServer::close() {
    m_resume.stop();
    delete std::exchange(m_notifier, nullptr);
    // Without a listener this object has no socket file of its own, so a second close, or one
    // after a failed listen, removes nothing at the path.
    if (m_listener < 0)
        return;
    ::close(std::exchange(m_listener, -1));
    QFile::remove(m_path);
}

void ChannelServer::acceptPending() {
    // The descriptor is tested again on each round because a slot run by admit may close the
    // server in the middle of the loop.
    while (m_listener >= 0) {
        const int descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor >= 0) {
            // The pause counts as over only once a connection is really accepted, so a timer retry
            // that finds an empty queue logs nothing.
            if (std::exchange(m_paused, false))
                qCInfo(lcService, "accepting connections again");
            admit(descriptor);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        if (isPassing(errno)) {
            pauseAccepting(errno);
            return;
        }
        const QString reason = QStringLiteral("cannot accept on %1: %2").arg(m_path, qt_error_string(errno));
        close();
        emit listeningFailed(reason);
        return;
    }
}

// The pending connections wait in the kernel's queue meanwhile; the open ones are served.
void ChannelServer::pauseAccepting(int error) {
    // The flag stays set across repeated failures, so one long shortage gives one warning rather
    // than ten a second.
    if (!std::exchange(m_paused, true))
        qCWarning(lcService, "cannot accept a connection (%s); trying again every %d ms",
                  qPrintable(qt_error_string(error)), kAcceptPauseMs);
    // The waiting connection keeps the listener readable, so an enabled notifier would fire again
    // at once and spin until the shortage ends.
    m_notifier->setEnabled(false);
    m_resume.start();
}

std::optional<QString> ChannelServer::refusal(const channel::PeerCredentials &peer) const {
    // The count is taken before the new connection is added, so a limit of 8 admits the eighth and
    // refuses the ninth. Looking up an unknown uid gives 0 and adds no entry.
    if (m_connectionsByUid.value(peer.uid) >= m_limits.maxConnectionsPerUid)
        return QStringLiteral("this user has %1 connections open, the most the host serves one user")
            .arg(m_limits.maxConnectionsPerUid);
    if (m_connections >= m_limits.maxConnections)
        return QStringLiteral("the host serves %1 connections, its most").arg(m_limits.maxConnections);
    return std::nullopt;
}

void ChannelServer::admit(int descriptor) {
    const std::optional<channel::PeerCredentials> peer = channel::readPeerCredentials(descriptor);
    if (!peer || !channel::hostAdmits(*peer, geteuid(), m_allowedGroup)) {
        if (peer)
            qCWarning(lcService,
                      "refused a connection from uid %u gid %u (pid %d): not root, the host's user or the "
                      "allowed group",
                      unsigned(peer->uid), unsigned(peer->gid), int(peer->pid));
        else
            qCWarning(lcService, "refused a connection whose peer credentials cannot be read");
        // The peer may know it is refused, and only that: a client tells its user to ask for access.
        tellRefused(descriptor, channel::names::kAccessDenied,
                    QStringLiteral("this user may not use the VPN service on this computer"));
        ::close(descriptor);
        return;
    }
    if (const std::optional<QString> why = refusal(*peer)) {
        qCWarning(lcService, "refused a connection from uid %u (pid %d): %s", unsigned(peer->uid),
                  int(peer->pid), qPrintable(*why));
        tellRefused(descriptor, channel::names::kTooManyConnections, *why);
        ::close(descriptor);
        return;
    }
    auto *connection =
        new channel::FramedSocket(descriptor, channel::FramedSocket::kDefaultSendQueueLimit, this);
    if (!connection->isOpen()) { // the descriptor could not be made non-blocking; it is closed already
        qCWarning(lcService, "cannot take over an accepted connection");
        delete connection;
        return;
    }
    connection->setReceiveLimits(m_limits.maxFrameLength, m_limits.partialFrameTimeoutMs);
    // Counted only now, after the last path that gives up, so a refused or failed connection never
    // uses up a place.
    ++m_connections;
    ++m_connectionsByUid[peer->uid];
    const uid_t uid = peer->uid;
    // Connected before the signal below, so the place is given back even if a receiver deletes the
    // connection straight away. The uid is captured by value because the credentials are local to
    // this call, and an entry that falls to 0 is removed to keep the hash to users with open
    // connections.
    connect(connection, &QObject::destroyed, this, [this, uid] {
        --m_connections;
        if (--m_connectionsByUid[uid] <= 0)
            m_connectionsByUid.remove(uid);
    });
    emit connectionAccepted(connection, *peer);
}
