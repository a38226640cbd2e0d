/*
 * Reduces the host's tunnel states to the four the client knows, and gives each of those its fixed
 * text. A status text is parsed first and then takes the same path as an already parsed state, so
 * both inputs share one mapping.
 */
#include "status.h"

QString flutterVpnStatusText(FlutterVpnStatus status) {
    switch (status) {
    case FlutterVpnStatus::connecting:
        return QStringLiteral("FlutterVpnStatus.connecting");
    case FlutterVpnStatus::connected:
        return QStringLiteral("FlutterVpnStatus.connected");
    case FlutterVpnStatus::disconnecting:
        return QStringLiteral("FlutterVpnStatus.disconnecting");
    case FlutterVpnStatus::disconnected:
        return QStringLiteral("FlutterVpnStatus.disconnected");
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new enumerator is not handled above.
    return QStringLiteral("FlutterVpnStatus.disconnected");
}

// "reasserting" is a tunnel coming back; "invalid" and every text the host does not send are no
// tunnel.
FlutterVpnStatus StrStuToEnumStu(const QString &status) {
    return flutterVpnStatusOf(channel::statusFromText(status));
}

FlutterVpnStatus flutterVpnStatusOf(std::optional<channel::TunnelStatus> status) {
    // A text that could not be parsed arrives here as an empty optional and is treated as
    // Disconnected.
    switch (status.value_or(channel::TunnelStatus::Disconnected)) {
    case channel::TunnelStatus::Disconnecting:
        return FlutterVpnStatus::disconnecting;
    case channel::TunnelStatus::Reasserting:
    case channel::TunnelStatus::Connecting:
        return FlutterVpnStatus::connecting;
    case channel::TunnelStatus::Connected:
        return FlutterVpnStatus::connected;
    case channel::TunnelStatus::Disconnected:
        break;
    }
    return FlutterVpnStatus::disconnected;
}
