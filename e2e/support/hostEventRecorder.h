#pragma once
#include "rawChannelClient.h"

#include <QList>
#include <QStringList>

// The host's events as root hears them over a listening connection of its own, kept for the
// whole road so a test can look at all of them at its end.
class HostEventRecorder {
public:
    // Connects to the host's socket and listens; false when the host did not take it.
    bool listen(const QString &socket);
    // Every event so far: those waiting on the socket are read first.
    const QList<channel::OrderedMap> &events();
    // Those events of this type, in order.
    QList<channel::OrderedMap> ofType(QLatin1StringView type);
    // "<event type> event: <which form>" for each event that holds one of the secrets.
    QStringList leaks(const QStringList &secrets);

private:
    RawChannelClient m_client;
    QList<channel::OrderedMap> m_events;
};
