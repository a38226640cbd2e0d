#pragma once

#include <QLatin1StringView>

// The names both ends of the host socket agree on.
namespace channel::names {

inline constexpr QLatin1StringView kMethodChannel{"flutter_vpn"};
inline constexpr QLatin1StringView kEventChannel{"flutter_vpn_eventchannel"};

inline constexpr QLatin1StringView kConnect{"connect"};
inline constexpr QLatin1StringView kDisconnect{"disconnect"};
inline constexpr QLatin1StringView kGetVpnStatus{"getVpnStatus"};
inline constexpr QLatin1StringView kListen{"listen"};
inline constexpr QLatin1StringView kCancel{"cancel"};

} // namespace channel::names
