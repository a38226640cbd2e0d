/*
 * Builds the maps that go out as events, one function for each kind. Each map starts with the
 * event's type, followed by its fields under the keys from channelNames.h. Numbers and booleans
 * are turned into text here, so callers pass plain values.
 */
#include "hostEvents.h"

#include "channelNames.h"

namespace hostEvents {

namespace names = channel::names;

namespace {
const QString kType = names::kEventType.toString();
}

channel::OrderedMap status(TunnelStatus tunnelStatus) {
    return {{kType, names::kStatusEvent.toString()},
            {names::kStatusKey.toString(), channel::statusText(tunnelStatus).toString()}};
}

channel::OrderedMap flow(quint64 sent, quint64 received) {
    return {{kType, names::kFlowEvent.toString()},
            {names::kFlowSent.toString(), QString::number(sent)},
            {names::kFlowReceived.toString(), QString::number(received)}};
}

// Splits the total into parts: 3725 seconds give hour 1, minute 2 (62 modulo 60) and second 5.
// Hours are not wrapped into days, so 90000 seconds give hour 25.
channel::OrderedMap duration(qint64 seconds) {
    return {{kType, names::kDurationEvent.toString()},
            {names::kDurationHour.toString(), QString::number(seconds / 3600)},
            {names::kDurationMinute.toString(), QString::number(seconds / 60 % 60)},
            {names::kDurationSecond.toString(), QString::number(seconds % 60)}};
}

channel::OrderedMap log(const QString &line) {
    return {{kType, names::kLogEvent.toString()}, {names::kLogLine.toString(), line}};
}

channel::OrderedMap failure(DriverFailure tunnelFailure, const QString &message) {
    return {{kType, names::kFailureEvent.toString()},
            {names::kFailureCode.toString(), failureCode(tunnelFailure)},
            {names::kFailureMessage.toString(), message}};
}

channel::OrderedMap challenge(const QString &text, bool echo) {
    return {{kType, names::kChallengeEvent.toString()},
            {names::kChallengeText.toString(), text},
            {names::kChallengeEcho.toString(), (echo ? names::kTrue : names::kFalse).toString()}};
}

channel::OrderedMap proxyCredentials(const ProxyQuestion &question) {
    // Whatever is not Socks is reported as an HTTP proxy, so a further kind would need its own
    // case here.
    const QLatin1StringView kind = question.kind == ProxyKind::Socks ? names::kProxySocks : names::kProxyHttp;
    return {{kType, names::kProxyCredentialsEvent.toString()},
            {names::kProxyKind.toString(), kind.toString()},
            {names::kProxyServer.toString(), question.server},
            {names::kProxyPort.toString(), question.port},
            {names::kProxyRetry.toString(), (question.retry ? names::kTrue : names::kFalse).toString()}};
}

QString failureCode(DriverFailure failure) {
    // There is no default case, which lets a compiler warn when a new failure has no code yet.
    switch (failure) {
    case DriverFailure::AuthFailed:
        return names::kAuthFailed.toString();
    case DriverFailure::ProfileRefused:
        return names::kProfileRefused.toString();
    case DriverFailure::ServerUnreachable:
        return names::kServerUnreachable.toString();
    case DriverFailure::TimedOut:
        return names::kTimedOut.toString();
    case DriverFailure::Dropped:
        return names::kDropped.toString();
    }
    // Reached only by a value outside the listed ones, which is then reported as a dropped tunnel.
    return names::kDropped.toString();
}

} // namespace hostEvents
