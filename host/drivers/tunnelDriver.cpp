#include "tunnelDriver.h"

QString statusText(TunnelStatus status) {
    switch (status) {
    case TunnelStatus::Disconnected:
        return QStringLiteral("disconnected");
    case TunnelStatus::Connecting:
        return QStringLiteral("connecting");
    case TunnelStatus::Connected:
        return QStringLiteral("connected");
    case TunnelStatus::Reasserting:
        return QStringLiteral("reasserting");
    case TunnelStatus::Disconnecting:
        return QStringLiteral("disconnecting");
    }
    return QStringLiteral("disconnected");
}
