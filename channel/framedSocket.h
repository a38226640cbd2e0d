#pragma once

#include "frame.h"

#include <QObject>
#include <QPointer>

#include <QLocalSocket>

namespace channel {

// A connected local socket that sends and receives frames. Output waiting for the peer is
// bounded: a peer that stops reading gets its connection closed instead of making us
// buffer without end. A protocol error closes the connection too.
//
// Receivers of frameReceived() and closed() may call close() or deleteLater(), never delete.
class FramedSocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultSendQueueLimit = 2 * qint64(kMaxFrameLength) + 64;

    // Takes ownership of a connected socket.
    explicit FramedSocket(QLocalSocket *socket, qint64 sendQueueLimit = kDefaultSendQueueLimit,
                          QObject *parent = nullptr);
    ~FramedSocket() override;

    // False when the connection is closed, or is closed now because the frame is too
    // long for the framing or would overflow the send queue.
    bool send(const Frame &frame);
    void close(const QString &reason);
    // Hands what is queued to the kernel now, without waiting for the event loop.
    void flush();
    bool isOpen() const { return m_open; }
    QLocalSocket *socket() const { return m_socket; }

signals:
    void frameReceived(const channel::Frame &frame);
    // Emitted once, when the connection ends for any reason.
    void closed(const QString &reason);

private:
    void readFrames();
    // Bytes the kernel took at once, or -1 when the connection failed (and is closed now).
    qint64 writeNow(const QByteArray &data);

    QPointer<QLocalSocket> m_socket;
    FrameReader m_reader;
    qint64 m_sendQueueLimit;
    bool m_open = true;
};

} // namespace channel
