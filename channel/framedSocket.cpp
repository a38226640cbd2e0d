#include "framedSocket.h"

#include <QLocalSocket>

#include <algorithm>
#include <utility>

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
    m_socket->write(bytes.value());
    // Written at once rather than on the loop's next turn; replies sent while frames are
    // being read go out together when the reading ends.
    if (!m_reading)
        m_socket->flush();
    return true;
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
    const bool nested = std::exchange(m_reading, true);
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
    m_reading = nested;
    if (!nested)
        flush();
}

} // namespace channel
