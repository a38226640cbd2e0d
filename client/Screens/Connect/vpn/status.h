#pragma once

#include "channelNames.h"

#include <QString>

#include <optional>

// The four tunnel states as the client sees them.
enum class FlutterVpnStatus {
    connecting,    // the host is bringing the tunnel up, or re-establishing it
    connected,     // the tunnel is up
    disconnecting, // the host is taking the tunnel down
    disconnected,  // no tunnel; also every status text the client does not know
};

// "FlutterVpnStatus." followed by the member name.
QString flutterVpnStatusText(FlutterVpnStatus status);

// The host's status text as a state: exact, case-sensitive; anything unknown is disconnected.
FlutterVpnStatus StrStuToEnumStu(const QString &status);

// The host's status as a state; none (a text the host does not send) is disconnected.
FlutterVpnStatus flutterVpnStatusOf(std::optional<channel::TunnelStatus> status);
