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

// The event that says why a tunnel went down without being asked to, and its codes.
inline constexpr QLatin1StringView kFailureEvent{"failure"};
inline constexpr QLatin1StringView kAuthFailed{"AUTH_FAILED"};
inline constexpr QLatin1StringView kProfileRefused{"PROFILE_REFUSED"};
inline constexpr QLatin1StringView kServerUnreachable{"SERVER_UNREACHABLE"};
inline constexpr QLatin1StringView kTimedOut{"TIMED_OUT"};
inline constexpr QLatin1StringView kDropped{"DROPPED"};

// A one-time code the server wants before the tunnel comes up: the host asks with a
// "challenge" event (its text, and whether the answer may be shown as typed), the client
// answers with the "answerChallenge" method.
inline constexpr QLatin1StringView kChallengeEvent{"challenge"};
inline constexpr QLatin1StringView kChallengeText{"text"};
inline constexpr QLatin1StringView kChallengeEcho{"echo"};
inline constexpr QLatin1StringView kAnswerChallenge{"answerChallenge"};
inline constexpr QLatin1StringView kChallengeAnswer{"Answer"};

} // namespace channel::names
