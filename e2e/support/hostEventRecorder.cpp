/*
 * Gathers the events that a host sends over its socket into one list that only grows. A successful
 * listen has to come first, since it opens the connection and asks for the events. Every later
 * query goes through events, which empties the socket into the list before ofType filters it or
 * leaks searches it.
 */
#include "hostEventRecorder.h"

#include "channelNames.h"
#include "secretScan.h"

namespace names = channel::names;

namespace {
// How long the socket may stay quiet before what the host sent is taken as all read.
constexpr int kQuietMs = 50;

QString typeOf(const channel::OrderedMap &event) {
    return event.value(names::kEventType.toString()).toString();
}
} // namespace

bool HostEventRecorder::listen(const QString &socket) {
    if (!m_client.connectTo(socket))
        return false;
    const auto listened = m_client.callEvents(names::kListen.toString());
    return listened && listened->kind == channel::Envelope::Kind::Success;
}

const QList<channel::OrderedMap> &HostEventRecorder::events() {
    // A wait without an event ends the read, so each call lasts at least kQuietMs; later arrivals
    // are picked up by the next call.
    while (const auto event = m_client.nextEvent(kQuietMs))
        m_events << *event;
    return m_events;
}

QList<channel::OrderedMap> HostEventRecorder::ofType(QLatin1StringView type) {
    QList<channel::OrderedMap> matching;
    for (const channel::OrderedMap &event : events()) {
        if (typeOf(event) == type)
            matching << event;
    }
    return matching;
}

QStringList HostEventRecorder::leaks(const QStringList &secrets) {
    QStringList found;
    for (const channel::OrderedMap &event : events()) {
        for (const auto &[key, value] : event.entries()) {
            found << SecretScan::inBytes(typeOf(event) + QStringLiteral(" event"),
                                         key.toString().toUtf8() + '=' + value.toString().toUtf8(), secrets);
        }
    }
    return found;
}
