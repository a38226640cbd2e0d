#include "hostEvents.h"

#include "channelNames.h"

namespace hostEvents {

namespace {
const QString kType = QStringLiteral("type");
}

channel::OrderedMap status(TunnelStatus tunnelStatus) {
    return {{kType, QStringLiteral("status")}, {QStringLiteral("status"), statusText(tunnelStatus)}};
}

channel::OrderedMap flow(quint64 sent, quint64 received) {
    return {{kType, QStringLiteral("flow")},
            {QStringLiteral("sent"), QString::number(sent)},
            {QStringLiteral("received"), QString::number(received)}};
}

channel::OrderedMap duration(qint64 seconds) {
    return {{kType, QStringLiteral("duration")},
            {QStringLiteral("hour"), QString::number(seconds / 3600)},
            {QStringLiteral("minute"), QString::number(seconds / 60 % 60)},
            {QStringLiteral("second"), QString::number(seconds % 60)}};
}

channel::OrderedMap log(const QString &line) {
    return {{kType, QStringLiteral("log")}, {QStringLiteral("log"), line}};
}

channel::OrderedMap failure(DriverFailure tunnelFailure, const QString &message) {
    return {{kType, channel::names::kFailureEvent.toString()},
            {QStringLiteral("code"), failureCode(tunnelFailure)},
            {QStringLiteral("message"), message}};
}

channel::OrderedMap challenge(const QString &text, bool echo) {
    namespace names = channel::names;
    return {{kType, names::kChallengeEvent.toString()},
            {names::kChallengeText.toString(), text},
            {names::kChallengeEcho.toString(), echo ? QStringLiteral("true") : QStringLiteral("false")}};
}

QString failureCode(DriverFailure failure) {
    namespace names = channel::names;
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
    return names::kDropped.toString();
}

} // namespace hostEvents
