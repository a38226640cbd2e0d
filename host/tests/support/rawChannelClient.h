#pragma once

#include "frame.h"
#include "methodCodec.h"
#include "orderedMap.h"

#include <QHash>
#include <QLocalSocket>

#include <functional>
#include <optional>

// How long a call waits for its reply before it counts as unanswered: room for a sanitized
// host sharing two cores, not a measure of how fast the host answers.
inline constexpr int kReplyLimitMs = 15000;

// A blocking client of the host socket for tests and benchmarks: it speaks the framing
// and the method codec directly, with no event loop and none of the client's code.
class RawChannelClient {
public:
    bool connectTo(const QString &socketPath, int timeoutMs = 2000);

    // Sends a call and waits for its reply; std::nullopt when the connection closed or
    // the reply did not come in time. Events arriving meanwhile are queued.
    std::optional<channel::Envelope> call(const QString &channelName, const QString &method,
                                          const QVariant &argument = {}, int timeoutMs = kReplyLimitMs);
    std::optional<channel::Envelope> callMethod(const QString &method, const QVariant &argument = {});
    std::optional<channel::Envelope> callEvents(const QString &method);

    void sendRaw(const QByteArray &bytes);
    // Send a call frame and return at once, with the id its reply will carry.
    quint32 sendCall(const QString &channelName, const QString &method, const QVariant &argument = {});
    quint32 sendPayload(const QString &channelName, const QByteArray &payload);
    std::optional<channel::Envelope> waitForReply(quint32 id, int timeoutMs = kReplyLimitMs);

    // The next event from the queue or the socket; error events are kept apart.
    std::optional<channel::OrderedMap> nextEvent(int timeoutMs);
    // The first event that matches, dropping the ones before it.
    std::optional<channel::OrderedMap>
    waitForEvent(const std::function<bool(const channel::OrderedMap &)> &matches, int timeoutMs);
    // The events read so far and not yet taken, without waiting. Everything the host sent
    // before the reply to a later call is among them once that reply has arrived.
    QList<channel::OrderedMap> takeQueuedEvents();

    bool waitForClosed(int timeoutMs);
    bool isClosed() const { return m_closed; }
    QLocalSocket &socket() { return m_socket; }

private:
    bool pump(int timeoutMs);
    void take(const channel::Frame &frame);

    QLocalSocket m_socket;
    channel::FrameReader m_reader;
    QHash<quint32, channel::Envelope> m_replies;
    QList<channel::OrderedMap> m_events;
    quint32 m_nextId = 1;
    bool m_closed = false;
};

// A "status" event map with this status.
bool isStatusEvent(const channel::OrderedMap &event, const QString &status);
QString eventType(const channel::OrderedMap &event);
// One line for a test's output: "status connected", "log ...", "failure CODE message", or the
// type alone for the others.
QString describeEvent(const channel::OrderedMap &event);
