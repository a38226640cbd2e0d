#pragma once

// Framing of the host socket, the same in both directions:
//   u32 length (LE, bytes after itself) | u8 kind | u32 id (LE)
//   | kind 1 only: u16 name length (LE) + UTF-8 channel name | payload (the rest)

#include "expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <optional>

namespace channel {

enum class FrameKind : quint8 {
    Message = 1, // id 0: no reply wanted; otherwise the id the reply will carry
    Reply = 2,   // the id of the message answered
};

struct Frame {
    FrameKind kind = FrameKind::Message;
    quint32 id = 0;
    QString channel; // messages only
    QByteArray payload;

    static Frame message(quint32 id, QString channel, QByteArray payload) {
        return {FrameKind::Message, id, std::move(channel), std::move(payload)};
    }
    static Frame reply(quint32 id, QByteArray payload) {
        return {FrameKind::Reply, id, {}, std::move(payload)};
    }
};

inline constexpr quint32 kMinFrameLength = 5;
inline constexpr quint32 kMaxFrameLength = 1024 * 1024;

// Fails when the frame would be longer than kMaxFrameLength or the name longer than a u16.
Expected<QByteArray> encodeFrame(const Frame &frame);

// What goes before a frame's payload on the wire (length, kind, id and, for a message, the
// channel name), so that a frame can be written from its parts without copying the payload.
class FrameHeader {
public:
    // Fails as encodeFrame does.
    static Expected<FrameHeader> of(const Frame &frame);
    QByteArrayView bytes() const {
        return m_long.isEmpty() ? QByteArrayView(m_inline, m_size) : QByteArrayView(m_long);
    }

private:
    FrameHeader() = default;
    static constexpr qsizetype kInlineRoom = 64; // the usual channel names fit, so no allocation
    char m_inline[kInlineRoom] = {};
    qsizetype m_size = 0;
    QByteArray m_long;
};

// Cuts a byte stream into frames. After a protocol error the stream is broken for good:
// the receiver closes the connection instead of resynchronising.
class FrameReader {
public:
    // A receiver that expects only short frames lowers the bound, so a peer cannot make it
    // buffer more: a longer frame is a protocol error as soon as its length is read.
    void setMaxLength(quint32 maxLength) { m_maxLength = std::min(maxLength, kMaxFrameLength); }
    void feed(QByteArrayView bytes);
    // The next complete frame, std::nullopt while more bytes are needed, or the error.
    Expected<std::optional<Frame>> next();
    qsizetype buffered() const { return m_buffer.size() - m_start; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;
    std::optional<Error> m_broken;
    quint32 m_maxLength = kMaxFrameLength;
};

} // namespace channel
