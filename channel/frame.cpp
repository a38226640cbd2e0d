/*
 * Builds the bytes in front of a frame's payload and cuts a received byte stream back into frames.
 * FrameHeader::of checks the limits and lays out the header, which encodeFrame joins with the
 * payload. FrameReader collects bytes through feed() and gives out one frame per next() call, so a
 * caller repeats next() until it returns no frame or an error. A protocol error is remembered, and
 * each later next() returns it again.
 */
#include "frame.h"

#include "asciiText.h"
#include "sharedTexts.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>

namespace channel {

namespace {

constexpr qsizetype kLengthBytes = 4;
// The same as kMinFrameLength, which is why next() can read the kind and the id after checking the
// length alone.
constexpr qsizetype kReplyHeader = 5;   // kind + id
constexpr qsizetype kMessageHeader = 7; // kind + id + name length
constexpr qsizetype kKeptReadRoom = 64 * 1024;

Error protocolError(const char *why) {
    return Error{ErrorKind::ProtocolError, QStringLiteral("protocol error: %1").arg(QLatin1String(why))};
}

} // namespace

// A message on a channel with an 11-character ASCII name has a header of 7 + 11 = 18 bytes, 22
// with the length in front. That fits in the inline room, as do names of up to 53 bytes.
Expected<FrameHeader> FrameHeader::of(const Frame &frame) {
    const bool isMessage = frame.kind == FrameKind::Message;
    const bool asciiName = !isMessage || isAscii(frame.channel);
    const QByteArray utf8Name = asciiName ? QByteArray() : frame.channel.toUtf8();
    const qsizetype nameSize = !isMessage ? 0 : asciiName ? frame.channel.size() : utf8Name.size();
    if (nameSize > 0xFFFF)
        return Error{ErrorKind::Unsupported, QStringLiteral("channel name too long")};
    const qsizetype header = isMessage ? kMessageHeader + nameSize : kReplyHeader;
    const qsizetype length = header + frame.payload.size();
    // The four length bytes are left out here, just as in the bound that next() checks.
    if (length > qsizetype(kMaxFrameLength))
        return Error{ErrorKind::Unsupported, QStringLiteral("frame longer than 1 MiB")};

    FrameHeader result;
    result.m_size = kLengthBytes + header;
    if (result.m_size > kInlineRoom)
        result.m_long.resize(result.m_size);
    // bytes() makes the same choice again instead of keeping this pointer, which would dangle once
    // the header is copied or moved out.
    char *at = result.m_long.isEmpty() ? result.m_inline : result.m_long.data();
    qToLittleEndian<quint32>(quint32(length), at);
    at += kLengthBytes;
    *at++ = char(frame.kind);
    qToLittleEndian<quint32>(frame.id, at);
    at += sizeof(quint32);
    if (isMessage) {
        qToLittleEndian<quint16>(quint16(nameSize), at);
        at += sizeof(quint16);
        if (asciiName)
            copyAscii(frame.channel, at);
        else
            std::memcpy(at, utf8Name.constData(), size_t(nameSize));
    }
    return result;
}

Expected<QByteArray> encodeFrame(const Frame &frame) {
    const Expected<FrameHeader> header = FrameHeader::of(frame);
    if (!header)
        return header.error();
    const QByteArrayView head = header.value().bytes();
    // Sized once and filled in place.
    QByteArray bytes(head.size() + frame.payload.size(), Qt::Uninitialized);
    std::memcpy(bytes.data(), head.data(), size_t(head.size()));
    std::memcpy(bytes.data() + head.size(), frame.payload.constData(), size_t(frame.payload.size()));
    return bytes;
}

void FrameReader::feed(QByteArrayView bytes) {
    // Bytes already read are removed only once they make up at least half of the buffer, so the
    // rest is not moved at each feed.
    if (m_start > 0 && m_start >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

Expected<std::optional<Frame>> FrameReader::next() {
    if (m_broken)
        return *m_broken;
    const qsizetype available = m_buffer.size() - m_start;
    if (available < kLengthBytes)
        return std::optional<Frame>();
    const char *at = m_buffer.constData() + m_start;
    const quint32 length = qFromLittleEndian<quint32>(at);
    // Judged from the four length bytes alone, so a frame that is too long is refused before its
    // body is collected.
    if (length < kMinFrameLength || length > m_maxLength) {
        m_broken = protocolError("frame length out of bounds");
        return *m_broken;
    }
    // The kind is checked as soon as it is there, before waiting for the rest of the frame.
    if (available > kLengthBytes) {
        const quint8 kind = quint8(at[kLengthBytes]);
        if (kind != quint8(FrameKind::Message) && kind != quint8(FrameKind::Reply)) {
            m_broken = protocolError("unknown frame kind");
            return *m_broken;
        }
    }
    // Nothing has been consumed yet, so the next call starts again at the same length bytes.
    if (available < kLengthBytes + qsizetype(length))
        return std::optional<Frame>();

    const char *body = at + kLengthBytes;
    Frame frame;
    frame.kind = FrameKind(quint8(body[0]));
    frame.id = qFromLittleEndian<quint32>(body + 1);
    qsizetype offset = kReplyHeader;
    if (frame.kind == FrameKind::Message) {
        // Lengths 5 and 6 pass the general minimum but end before the two bytes of the name
        // length.
        if (length < quint32(kMessageHeader)) {
            m_broken = protocolError("message too short for its name length");
            return *m_broken;
        }
        const quint16 nameLength = qFromLittleEndian<quint16>(body + kReplyHeader);
        offset = kMessageHeader;
        // With a length of 20, a name of 13 bytes ends exactly at the frame's end and leaves an
        // empty payload; one of 14 breaks the stream.
        if (quint32(offset + nameLength) > length) {
            m_broken = protocolError("channel name overruns the frame");
            return *m_broken;
        }
        const QByteArrayView name(body + offset, nameLength);
        if (const QString *known = sharedText(name)) {
            frame.channel = *known;
        } else if (isAscii(name)) { // the same text a decoder would give
            frame.channel = QString::fromLatin1(name);
        } else {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            frame.channel = decoder.decode(name);
            // The decoding takes place in the assignment above, so the error can be asked for only
            // after it.
            if (decoder.hasError()) {
                m_broken = protocolError("channel name is not valid UTF-8");
                return *m_broken;
            }
        }
        offset += nameLength;
    }
    // A copy, because the buffer is shifted and reused while the frame lives on.
    frame.payload = QByteArray(body + offset, qsizetype(length) - offset);
    m_start += kLengthBytes + length;
    if (m_start == m_buffer.size()) {
        // The room is kept for the next frames, unless a long frame made it big.
        if (m_buffer.capacity() > kKeptReadRoom)
            m_buffer.clear();
        else
            m_buffer.resize(0);
        m_start = 0;
    }
    return std::optional<Frame>(std::move(frame));
}

} // namespace channel
