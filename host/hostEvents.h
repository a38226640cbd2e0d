#pragma once

// The event values on the event channel; every value is text.

#include "drivers/tunnelDriver.h"
#include "orderedMap.h"

namespace hostEvents {

channel::OrderedMap status(TunnelStatus status);
channel::OrderedMap flow(quint64 sent, quint64 received);
channel::OrderedMap duration(qint64 seconds);
channel::OrderedMap log(const QString &line);
channel::OrderedMap failure(DriverFailure failure, const QString &message);
channel::OrderedMap challenge(const QString &text, bool echo);
channel::OrderedMap proxyCredentials(const ProxyQuestion &question);

// The code a failure has on the channel.
QString failureCode(DriverFailure failure);

} // namespace hostEvents
