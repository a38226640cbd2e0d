/*
 * Carries frames over a connected local socket, working on the descriptor directly with notifiers
 * from the event loop. Outgoing frames go straight to the kernel, and what it does not take waits
 * in a bounded queue that the write notifier empties. Incoming bytes pass through the FrameReader
 * into m_received and from there to the receivers, one signal per frame. Errors, the end of the
 * stream and exceeded limits all end in close(), which releases the descriptor and emits closed()
 * once. Receivers may close or delete the object from a frame's signal.
 */
#include "framedSocket.h"

#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace channel {

namespace {

constexpr qsizetype kReadChunk = 16 * 1024;
// Bounds what one readiness reads ahead of the receivers; the kernel holds the rest until we catch up.
constexpr int kReadsPerWakeUp = 16;

// The descriptor of a connected socket object, duplicated so that it outlives the object.
int takeDescriptor(QLocalSocket *socket, QByteArray &alreadyRead) {
    // Stays -1 when the socket is not connected or the duplication fails; adopt() then leaves the
    // object closed.
    int descriptor = -1;
    if (socket->state() == QLocalSocket::ConnectedState) {
        // These bytes have already left the kernel, so the duplicate would not see them again.
        alreadyRead = socket->readAll();
        descriptor = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    }
    // Drops the signal connections first, so that abort() is not reported to whoever used the
    // socket before.
    socket->disconnect();
    socket->abort(); // closes its own descriptor only: the duplicate keeps the connection
    socket->deleteLater();
    return descriptor;
}

} // namespace

FramedSocket::FramedSocket(int descriptor, qint64 sendQueueLimit, QObject *parent)
    : QObject(parent), m_sendQueueLimit(sendQueueLimit) {
    adopt(descriptor);
}

FramedSocket::FramedSocket(QLocalSocket *socket, qint64 sendQueueLimit, QObject *parent)
    : QObject(parent), m_sendQueueLimit(sendQueueLimit) {
    QByteArray alreadyRead;
    adopt(takeDescriptor(socket, alreadyRead));
    if (!m_open || alreadyRead.isEmpty())
        return;
    m_reader.feed(alreadyRead);
    // Handed on from the event loop, once the receivers are connected.
    QMetaObject::invokeMethod(
        this, [this] { handleInput(std::nullopt); }, Qt::QueuedConnection);
}

void FramedSocket::adopt(int descriptor) {
    m_fd = descriptor;
    const int flags = m_fd < 0 ? -1 : ::fcntl(m_fd, F_GETFL);
    // The read loop relies on non-blocking mode, as it reads until nothing is left. On failure the
    // object simply starts out closed: no closed() is emitted, and send() returns false.
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_open = false;
        releaseDescriptor();
        return;
    }
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &FramedSocket::onReadable);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so the notifier would fire without pause if it
    // were on with an empty queue.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &FramedSocket::onWritable);
}

FramedSocket::~FramedSocket() {
    m_open = false;
    releaseDescriptor();
}

// True means that the frame was handed to the kernel or queued, not that the peer has it. A frame
// that cannot be encoded or queued closes the connection.
bool FramedSocket::send(const Frame &frame) {
    if (!m_open)
        return false;
    const Expected<FrameHeader> header = FrameHeader::of(frame);
    if (!header) {
        close(header.error().detail);
        return false;
    }
    const QByteArrayView head = header.value().bytes();
    const qsizetype size = head.size() + frame.payload.size();
    const qsizetype queued = m_sendQueue.size() - m_sendQueueStart;
    // The new frame counts in full, even if the kernel could take it at once. With a limit of 1000
    // and 900 bytes waiting, a frame of 100 is queued and one of 101 closes the connection.
    if (queued + size > m_sendQueueLimit) {
        close(QStringLiteral("send queue full: the peer does not read"));
        return false;
    }
    if (queued > 0) { // behind what waits already: in order, from the event loop
        m_sendQueue.append(head);
        m_sendQueue.append(frame.payload);
        return true;
    }
    return writeNow(head, frame.payload);
}

// Straight from the frame's parts to the kernel; only what it does not take is copied, to the queue.
bool FramedSocket::writeNow(QByteArrayView head, QByteArrayView payload) {
    iovec parts[2] = {{const_cast<char *>(head.data()), size_t(head.size())},
                      {const_cast<char *>(payload.data()), size_t(payload.size())}};
    // sendmsg() takes flags that writev() does not: with MSG_NOSIGNAL a vanished peer gives an
    // error here instead of a SIGPIPE that could end the process.
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = payload.isEmpty() ? 1 : 2;
    ssize_t sent;
    do {
        sent = ::sendmsg(m_fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            close(qt_error_string(errno));
            return false;
        }
        // A full kernel buffer counts as nothing sent, so the whole frame goes to the queue below.
        sent = 0;
    }
    if (sent == head.size() + payload.size())
        return true;
    m_sendQueueStart = 0;
    // With a head of 22 bytes and a payload of 100, 10 bytes sent leave 12 of the head and the
    // whole payload; 50 sent leave the payload from its byte 28 on. Assigning the queue is right
    // because send() gets here only when it is empty.
    if (sent < head.size()) {
        m_sendQueue = head.sliced(sent).toByteArray();
        m_sendQueue.append(payload);
    } else {
        m_sendQueue = payload.sliced(sent - head.size()).toByteArray();
    }
    m_writeNotifier->setEnabled(true);
    return true;
}

bool FramedSocket::writeQueued() {
    while (m_sendQueueStart < m_sendQueue.size()) {
        const ssize_t sent =
            ::send(m_fd, m_sendQueue.constData() + m_sendQueueStart,
                   size_t(m_sendQueue.size() - m_sendQueueStart), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            m_sendQueueStart += sent;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break; // the kernel's buffer is full: the rest goes out when the peer has read
        close(qt_error_string(errno));
        return false;
    }
    const bool drained = m_sendQueueStart == m_sendQueue.size();
    if (drained) {
        m_sendQueue.clear();
        m_sendQueueStart = 0;
    } else if (m_sendQueueStart > m_sendQueue.size() / 2) {
        // Moves the rest to the front only when more than half has been sent, so a slow peer does
        // not cause a move after each small write.
        m_sendQueue.remove(0, m_sendQueueStart);
        m_sendQueueStart = 0;
    }
    m_writeNotifier->setEnabled(!drained);
    return true;
}

void FramedSocket::onWritable() {
    if (m_open)
        writeQueued();
}

// Does not wait: what the kernel refuses now stays queued for the write notifier.
void FramedSocket::flush() {
    if (m_open)
        writeQueued();
}

void FramedSocket::close(const QString &reason) {
    if (!m_open)
        return;
    // Cleared before the signal, so a receiver that calls send() or close() from closed() finds
    // the object already shut. The signal comes last because a receiver may also delete the
    // object.
    m_open = false;
    m_received.clear();
    m_sendQueue.clear();
    m_sendQueueStart = 0;
    releaseDescriptor();
    emit closed(reason);
}

// A call replaces the earlier limits. A timeout of 0 or less leaves partial frames without a time
// limit.
void FramedSocket::setReceiveLimits(quint32 maxFrameLength, int partialFrameTimeoutMs) {
    m_reader.setMaxLength(maxFrameLength);
    delete std::exchange(m_partialFrameTimer, nullptr);
    if (partialFrameTimeoutMs <= 0)
        return;
    m_partialFrameTimer = new QTimer(this);
    m_partialFrameTimer->setSingleShot(true);
    m_partialFrameTimer->setInterval(partialFrameTimeoutMs);
    connect(m_partialFrameTimer, &QTimer::timeout, this, [this, partialFrameTimeoutMs] {
        close(QStringLiteral("a partial frame waited %1 ms for the rest").arg(partialFrameTimeoutMs));
    });
    // A partial frame may already be waiting, and its time then starts now.
    watchPartialFrame(false);
}

// The time runs from the start of a partial frame, not from its latest byte. With 5000 ms, a peer
// that sends one byte a second is still cut off after five seconds. Only a completed frame
// restarts the timer, because the bytes left over then belong to a new one.
void FramedSocket::watchPartialFrame(bool frameCompleted) {
    if (!m_partialFrameTimer)
        return;
    if (!m_open || m_reader.buffered() == 0)
        m_partialFrameTimer->stop();
    else if (frameCompleted || !m_partialFrameTimer->isActive())
        m_partialFrameTimer->start();
}

// The notifiers are switched off before the descriptor is closed, since its number may soon belong
// to something else. Setting m_fd to -1 keeps a second call from closing that number again.
void FramedSocket::releaseDescriptor() {
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FramedSocket::onReadable() {
    if (!m_open)
        return;
    std::optional<QString> end;
    char chunk[kReadChunk];
    for (int reads = 0; reads < kReadsPerWakeUp; ++reads) {
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got > 0) {
            m_reader.feed(QByteArrayView(chunk, got));
            // If the peer has also closed, the notifier fires again and the next read returns 0.
            if (got < kReadChunk)
                break; // drained: a further read would only say so
            continue;
        }
        if (got == 0) {
            end = QStringLiteral("connection closed by the peer");
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            end = qt_error_string(errno);
        }
        break;
    }
    handleInput(std::move(end));
}

void FramedSocket::handleInput(std::optional<QString> end) {
    if (!m_open)
        return;
    // Frames complete before a protocol error or the end of the stream are still handed on.
    if (std::optional<QString> broken = decodeFrames())
        end = std::move(broken);
    // Delivery comes before close(), which would throw the waiting frames away. On false the
    // object is gone and no member may be touched.
    if (!deliverFrames())
        return;
    if (end)
        close(*end);
}

std::optional<QString> FramedSocket::decodeFrames() {
    // completed is false on the first round only, so the timer learns whether this input finished
    // at least one frame.
    for (bool completed = false;; completed = true) {
        Expected<std::optional<Frame>> frame = m_reader.next();
        if (!frame)
            return frame.error().detail;
        if (!frame.value()) {
            watchPartialFrame(completed);
            return std::nullopt;
        }
        m_received.push_back(std::move(*frame.value()));
    }
}

bool FramedSocket::deliverFrames() {
    const QPointer<FramedSocket> alive(this);
    while (m_open && !m_received.empty()) {
        // Taken out of the queue before the signal, so a receiver that runs an event loop of its
        // own cannot get the same frame twice. The loop tests m_open again after each one, because
        // a receiver may close the connection.
        const Frame frame = std::move(m_received.front());
        m_received.pop_front();
        emit frameReceived(frame);
        if (!alive)
            return false;
    }
    return true;
}

} // namespace channel
