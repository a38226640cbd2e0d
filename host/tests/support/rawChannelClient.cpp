/*
 * A blocking client for the framed channel protocol on a local socket. The send methods only
 * write; incoming bytes are read in pump, which passes each complete frame to take, and take files
 * replies by call id and events in arrival order. The waiting methods look at those two stores
 * first and pump until their item is there, the time is up or m_closed is set. What arrives while
 * waiting for something else stays stored for a later call.
 */
#include "rawChannelClient.h"

#include "channelNames.h"

#include <QElapsedTimer>

#include <utility>

namespace names = channel::names;

bool RawChannelClient::connectTo(const QString &socketPath, int timeoutMs) {
    m_socket.connectToServer(socketPath);
    return m_socket.waitForConnected(timeoutMs);
}

quint32 RawChannelClient::sendCall(const QString &channelName, const QString &method,
                                   const QVariant &argument) {
    return sendPayload(channelName, channel::encodeMethodCall(method, argument).value());
}

// The returned id is what waitForReply needs to find the answer, so several calls can be sent
// before the first reply is awaited.
quint32 RawChannelClient::sendPayload(const QString &channelName, const QByteArray &payload) {
    const quint32 id = m_nextId++;
    sendRaw(channel::encodeFrame(channel::Frame::message(id, channelName, payload)).value());
    return id;
}

// Writes the bytes as they are, with no framing or check, so a caller can also send something that
// is not a valid frame.
void RawChannelClient::sendRaw(const QByteArray &bytes) {
    m_socket.write(bytes);
    m_socket.flush();
}

std::optional<channel::Envelope> RawChannelClient::call(const QString &channelName, const QString &method,
                                                        const QVariant &argument, int timeoutMs) {
    return waitForReply(sendCall(channelName, method, argument), timeoutMs);
}

// A reply already stored is returned even after the connection closed. It is removed as it is
// handed out, so a second wait for the same id does not find it again.
std::optional<channel::Envelope> RawChannelClient::waitForReply(quint32 id, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!m_replies.contains(id)) {
        if (m_closed || clock.elapsed() > timeoutMs)
            return std::nullopt;
        // The clock can move on after the check above: with 100 ms allowed and 101 elapsed the
        // rest would be -1, which waitForReadyRead takes as no time limit. Hence at least 1.
        pump(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    }
    return m_replies.take(id);
}

std::optional<channel::Envelope> RawChannelClient::callMethod(const QString &method,
                                                              const QVariant &argument) {
    return call(names::kMethodChannel, method, argument);
}

std::optional<channel::Envelope> RawChannelClient::callEvents(const QString &method) {
    return call(names::kEventChannel, method);
}

// True when bytes were read and all complete frames in them taken; false on a timeout, a closed
// connection or a stream the reader rejects.
bool RawChannelClient::pump(int timeoutMs) {
    if (m_closed)
        return false;
    // Bytes already buffered are handled at once, because waitForReadyRead waits for new data and
    // could time out with a frame lying ready.
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(timeoutMs)) {
        if (m_socket.state() != QLocalSocket::ConnectedState)
            m_closed = true;
        return false;
    }
    m_reader.feed(m_socket.readAll());
    // One read may hold several frames or just part of one. A failed result ends the connection,
    // while a successful but empty one means the reader needs more bytes.
    for (;;) {
        auto frame = m_reader.next();
        if (!frame) {
            m_closed = true;
            m_socket.abort();
            return false;
        }
        if (!frame.value()) {
            // Closing is noted only after the frames are taken, so replies sent just before the
            // peer hung up are still stored.
            if (m_socket.state() != QLocalSocket::ConnectedState && m_socket.bytesAvailable() == 0)
                m_closed = true;
            return true;
        }
        take(*frame.value());
    }
}

// A payload that does not decode is dropped, so a caller waiting for that reply runs into its
// timeout. Replies are stored whether they report success or an error; events only as a success
// envelope holding a map.
void RawChannelClient::take(const channel::Frame &frame) {
    const auto envelope = channel::decodeEnvelope(frame.payload);
    if (!envelope)
        return;
    if (frame.kind == channel::FrameKind::Reply) {
        m_replies.insert(frame.id, envelope.value());
        return;
    }
    if (frame.channel == names::kEventChannel && envelope.value().kind == channel::Envelope::Kind::Success) {
        if (const auto map = channel::asOrderedMap(envelope.value().result))
            m_events.append(*map);
    }
}

// Queued events come first, even with a timeout of 0 or after the connection closed.
std::optional<channel::OrderedMap> RawChannelClient::nextEvent(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (m_events.isEmpty()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || m_closed)
            return std::nullopt;
        pump(int(left));
    }
    return m_events.takeFirst();
}

// Events that do not match are consumed and lost to later calls. The timeout covers the whole
// search, not each event.
std::optional<channel::OrderedMap>
RawChannelClient::waitForEvent(const std::function<bool(const channel::OrderedMap &)> &matches,
                               int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        // After 1200 ms of an allowed 1000 the rest is -200 and becomes 0: nextEvent then reads
        // nothing more but still hands out queued events, so the queue is searched to its end.
        const auto event = nextEvent(int(std::max<qint64>(0, left)));
        if (!event)
            return std::nullopt;
        if (matches(*event))
            return event;
    }
}

// Does not read the socket: it returns just what earlier pumps have queued, and leaves the queue
// empty.
QList<channel::OrderedMap> RawChannelClient::takeQueuedEvents() {
    return std::exchange(m_events, {});
}

bool RawChannelClient::waitForClosed(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!m_closed && clock.elapsed() < timeoutMs)
        pump(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    return m_closed;
}

bool isStatusEvent(const channel::OrderedMap &event, const QString &status) {
    return eventType(event) == QLatin1String("status") &&
           event.value(QStringLiteral("status")).toString() == status;
}

QString eventType(const channel::OrderedMap &event) {
    return event.value(QStringLiteral("type")).toString();
}

QString describeEvent(const channel::OrderedMap &event) {
    const QString type = eventType(event);
    // These two types keep their text under a key named like the type itself, so the type serves
    // as the lookup key.
    if (type == QLatin1String("status") || type == QLatin1String("log"))
        return type + u' ' + event.value(type).toString();
    if (type == channel::names::kFailureEvent)
        return QStringLiteral("%1 %2 %3")
            .arg(type, event.value(QStringLiteral("code")).toString(),
                 event.value(QStringLiteral("message")).toString());
    return type;
}
