#include "hostEvents.h"

namespace hostEvents {

namespace {
const QString kType = QStringLiteral("type");
}

channel::OrderedMap status(TunnelStatus tunnelStatus)
{
    return {{kType, QStringLiteral("status")}, {QStringLiteral("status"), statusText(tunnelStatus)}};
}

channel::OrderedMap flow(quint64 sent, quint64 received)
{
    return {{kType, QStringLiteral("flow")},
            {QStringLiteral("sent"), QString::number(sent)},
            {QStringLiteral("received"), QString::number(received)}};
}

channel::OrderedMap duration(qint64 seconds)
{
    return {{kType, QStringLiteral("duration")},
            {QStringLiteral("hour"), QString::number(seconds / 3600)},
            {QStringLiteral("minute"), QString::number(seconds / 60 % 60)},
            {QStringLiteral("second"), QString::number(seconds % 60)}};
}

channel::OrderedMap log(const QString &line)
{
    return {{kType, QStringLiteral("log")}, {QStringLiteral("log"), line}};
}

} // namespace hostEvents
