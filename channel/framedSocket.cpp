#include "framedSocket.h"

#include <QLocalSocket>

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>

namespace channel {

namespace {
constexpr qint64 kReadChunk = 64 * 1024;
}

FramedSocket::FramedSocket(QLocalSocket *socket, qint64 sendQueueLimit, QObject *parent)
    : QObject(parent), m_socket(socket), m_sendQueueLimit(sendQueueLimit)
{
    socket->setParent(this);
    // Bounds what Qt reads ahead of us; the kernel holds the rest until we catch up.
    socket->setReadBufferSize(kReadChunk * 4);
    connect(socket, &QLocalSocket::readyRead, this, &FramedSocket::readFrames);
    connect(socket, &QLocalSocket::disconnected, this, [this] { close(QStringLiteral("connection closed by the peer")); });
    connect(socket, &QLocalSocket::errorOccurred, this, [this] {
        if (m_socket && m_socket->state() != QLocalSocket::ConnectedState)
            close(m_socket->errorString());
    });
    if (socket->state() != QLocalSocket::ConnectedState)
        m_open = false;
    else if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &FramedSocket::readFrames, Qt::QueuedConnection);
}

FramedSocket::~FramedSocket()
{
    m_open = false;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool FramedSocket::send(const Frame &frame)
{
    if (!m_open)
        return false;
    const Expected<QByteArray> bytes = encodeFrame(frame);
    if (!bytes) {
        close(bytes.error().detail);
        return false;
    }
    if (m_socket->bytesToWrite() + bytes.value().size() > m_sendQueueLimit) {
        close(QStringLiteral("send queue full: the peer does not read"));
        return false;
    }
    // Straight to the kernel when nothing is queued before it: a write through the socket
    // object arms and disarms its write notifier, which wakes the event loop twice per frame.
    const QByteArray &data = bytes.value();
    qint64 written = 0;
    if (m_socket->bytesToWrite() == 0) {
        written = writeNow(data);
        if (written < 0)
            return false;
    }
    if (written < data.size())
        m_socket->write(data.constData() + written, data.size() - written);
    return true;
}

qint64 FramedSocket::writeNow(const QByteArray &data)
{
    const int fd = int(m_socket->socketDescriptor());
    for (;;) {
        const ssize_t sent = ::send(fd, data.constData(), size_t(data.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0; // the kernel's buffer is full: the socket object queues the rest
        close(qt_error_string(errno));
        return -1;
    }
}

void FramedSocket::flush()
{
    if (m_open && m_socket)
        m_socket->flush();
}

void FramedSocket::close(const QString &reason)
{
    if (!m_open)
        return;
    m_open = false;
    if (m_socket)
        m_socket->abort();
    emit closed(reason);
}

void FramedSocket::readFrames()
{
    while (m_open && m_socket && m_socket->bytesAvailable() > 0) {
        m_reader.feed(m_socket->read(std::min(m_socket->bytesAvailable(), kReadChunk)));
        while (m_open) {
            Expected<std::optional<Frame>> frame = m_reader.next();
            if (!frame) {
                close(frame.error().detail);
                break;
            }
            if (!frame.value())
                break;
            emit frameReceived(*frame.value());
        }
    }
}

} // namespace channel
