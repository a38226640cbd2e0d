#pragma once

#include "frame.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <optional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace channel {

// A connected local socket that sends and receives frames. It works on the descriptor itself:
// one read per readiness, frames handed on as soon as they are complete, and a frame written
// straight to the kernel when nothing waits before it. Output waiting for the peer is bounded:
// a peer that stops reading gets its connection closed instead of making us buffer without
// end. A protocol error closes the connection too.
//
// Receivers of frameReceived() may do anything, deleting this object included: frames still
// waiting are then dropped. Receivers of closed() may call deleteLater(), never delete.
class FramedSocket : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultSendQueueLimit = 2 * qint64(kMaxFrameLength) + 64;

    // Takes ownership of the descriptor of a connected stream socket (-1: closed from the start).
    explicit FramedSocket(int descriptor, qint64 sendQueueLimit = kDefaultSendQueueLimit,
                          QObject *parent = nullptr);
    // Takes over the connection of a connected socket object, which is deleted.
    explicit FramedSocket(QLocalSocket *socket, qint64 sendQueueLimit = kDefaultSendQueueLimit,
                          QObject *parent = nullptr);
    ~FramedSocket() override;

    // False when the connection is closed, or is closed now because the frame is too
    // long for the framing or would overflow the send queue.
    bool send(const Frame &frame);
    void close(const QString &reason);
    // Hands what is queued to the kernel now, as far as it takes it, without waiting for the event loop.
    void flush();
    bool isOpen() const { return m_open; }

    // For a receiver that must bound what one peer costs it: frames longer than maxFrameLength
    // are a protocol error, and a partial frame that stays partial for partialFrameTimeoutMs
    // (0: no limit) without a frame completing meanwhile closes the connection.
    void setReceiveLimits(quint32 maxFrameLength, int partialFrameTimeoutMs);

signals:
    void frameReceived(const channel::Frame &frame);
    // Emitted once, when the connection ends for any reason.
    void closed(const QString &reason);

private:
    void adopt(int descriptor);
    void onReadable();
    // Hands on the frames read so far, then closes with `end` (the stream ended or failed) if set.
    void handleInput(std::optional<QString> end);
    // Queues the complete frames read so far; the protocol error that broke the stream, if any.
    std::optional<QString> decodeFrames();
    // Hands decoded frames on in order; false when a receiver deleted this object.
    bool deliverFrames();
    void onWritable();
    bool writeNow(QByteArrayView head, QByteArrayView payload);
    // Sends from the queue until the kernel takes no more; false when the connection failed (and is closed
    // now).
    bool writeQueued();
    void releaseDescriptor();
    // Starts, restarts or stops the partial frame timer after input was decoded.
    void watchPartialFrame(bool frameCompleted);

    int m_fd = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer *m_partialFrameTimer = nullptr;
    FrameReader m_reader;
    // Decoded and not yet delivered. Shared by nested deliveries (a receiver running an event
    // loop), so frames keep their order whoever hands them on.
    std::deque<Frame> m_received;
    QByteArray m_sendQueue;
    qsizetype m_sendQueueStart = 0;
    qint64 m_sendQueueLimit;
    bool m_open = true;
};

} // namespace channel
