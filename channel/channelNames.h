#pragma once

#include <QLatin1StringView>
#include <QStringView>

#include <array>
#include <optional>

// The words both ends of the host socket agree on: channel and method names, the tunnel's status
// texts, event types and keys, and error codes. PROTOCOL.md says what each one means.
namespace channel::names {

inline constexpr QLatin1StringView kMethodChannel{"flutter_vpn"};
inline constexpr QLatin1StringView kEventChannel{"flutter_vpn_eventchannel"};

// Methods of the method channel.
inline constexpr QLatin1StringView kConnect{"connect"};
inline constexpr QLatin1StringView kDisconnect{"disconnect"};
inline constexpr QLatin1StringView kGetVpnStatus{"getVpnStatus"};
inline constexpr QLatin1StringView kAnswerChallenge{"answerChallenge"};
inline constexpr QLatin1StringView kAnswerProxyCredentials{"answerProxyCredentials"};
// Methods of the event channel.
inline constexpr QLatin1StringView kListen{"listen"};
inline constexpr QLatin1StringView kCancel{"cancel"};

// The keys of a connect's argument, in the order the client writes them.
inline constexpr QLatin1StringView kConnectServer{"Server"};
inline constexpr QLatin1StringView kConnectUsername{"Username"};
inline constexpr QLatin1StringView kConnectPassword{"Password"};
inline constexpr QLatin1StringView kConnectSecurity{"Security"};
// Optional keys of a connect's argument, each kTrue or kFalse (absent: kFalse). KillSwitch: while the
// tunnel is up, comes back or is brought up again after a drop, nothing leaves outside it.
// AllowLocalNetwork: with the kill switch, the local network stays reachable.
inline constexpr QLatin1StringView kConnectKillSwitch{"KillSwitch"};
inline constexpr QLatin1StringView kConnectAllowLocalNetwork{"AllowLocalNetwork"};
// The key of an answerChallenge's argument: the one-time code.
inline constexpr QLatin1StringView kChallengeAnswer{"Answer"};
// The keys of an answerProxyCredentials's argument: the proxy's user name and password.
inline constexpr QLatin1StringView kProxyUsername{"Username"};
inline constexpr QLatin1StringView kProxyPassword{"Password"};

// Events: every one has a type; the other keys depend on it.
inline constexpr QLatin1StringView kEventType{"type"};
inline constexpr QLatin1StringView kStatusEvent{"status"};
inline constexpr QLatin1StringView kStatusKey{"status"};
inline constexpr QLatin1StringView kFlowEvent{"flow"};
inline constexpr QLatin1StringView kFlowSent{"sent"};
inline constexpr QLatin1StringView kFlowReceived{"received"};
inline constexpr QLatin1StringView kDurationEvent{"duration"};
inline constexpr QLatin1StringView kDurationHour{"hour"};
inline constexpr QLatin1StringView kDurationMinute{"minute"};
inline constexpr QLatin1StringView kDurationSecond{"second"};
inline constexpr QLatin1StringView kLogEvent{"log"};
inline constexpr QLatin1StringView kLogLine{"log"};
// Why a tunnel went down without being asked to: a code (below) and a short reason for the log.
inline constexpr QLatin1StringView kFailureEvent{"failure"};
inline constexpr QLatin1StringView kFailureCode{"code"};
inline constexpr QLatin1StringView kFailureMessage{"message"};
// A one-time code the server wants before the tunnel comes up: the prompt, and whether the answer
// may be shown as typed ("true" or "false"). The client answers with answerChallenge.
inline constexpr QLatin1StringView kChallengeEvent{"challenge"};
inline constexpr QLatin1StringView kChallengeText{"text"};
inline constexpr QLatin1StringView kChallengeEcho{"echo"};
inline constexpr QLatin1StringView kTrue{"true"};
inline constexpr QLatin1StringView kFalse{"false"};
// A proxy between the host and the server wants a user name and password: which kind of proxy
// (kProxyHttp or kProxySocks), its host and port as the profile names them, and whether it refused
// the pair given before ("true" or "false"). The client answers with answerProxyCredentials.
inline constexpr QLatin1StringView kProxyCredentialsEvent{"proxyCredentials"};
inline constexpr QLatin1StringView kProxyKind{"proxy"};
inline constexpr QLatin1StringView kProxyServer{"server"};
inline constexpr QLatin1StringView kProxyPort{"port"};
inline constexpr QLatin1StringView kProxyRetry{"retry"};
inline constexpr QLatin1StringView kProxyHttp{"http"};
inline constexpr QLatin1StringView kProxySocks{"socks"};

// Codes of a failure event.
inline constexpr QLatin1StringView kAuthFailed{"AUTH_FAILED"};
inline constexpr QLatin1StringView kProfileRefused{"PROFILE_REFUSED"};
inline constexpr QLatin1StringView kServerUnreachable{"SERVER_UNREACHABLE"};
inline constexpr QLatin1StringView kServerNotTrusted{"SERVER_NOT_TRUSTED"};
inline constexpr QLatin1StringView kTimedOut{"TIMED_OUT"};
inline constexpr QLatin1StringView kDropped{"DROPPED"};

// Codes of an error reply.
inline constexpr QLatin1StringView kInvalidArgument{"INVALID_ARGUMENT"};
inline constexpr QLatin1StringView kBusy{"BUSY"};
inline constexpr QLatin1StringView kNotOwner{"NOT_OWNER"};
inline constexpr QLatin1StringView kShuttingDown{"SHUTTING_DOWN"};
inline constexpr QLatin1StringView kNoActiveStream{"error"}; // a cancel with no stream to end
// Codes of the one error event a refused connection receives before it is closed.
inline constexpr QLatin1StringView kTooManyConnections{"TOO_MANY_CONNECTIONS"};
inline constexpr QLatin1StringView kAccessDenied{"ACCESS_DENIED"};

} // namespace channel::names

namespace channel {

// The tunnel's status as the host reports it, in the order a tunnel normally passes through.
enum class TunnelStatus {
    Disconnected,  // no tunnel
    Connecting,    // being brought up
    Connected,     // up and carrying traffic
    Reasserting,   // was up, being re-established
    Disconnecting, // being taken down
};

namespace names {
inline constexpr std::array<std::pair<TunnelStatus, QLatin1StringView>, 5> kStatusTexts{{
    {TunnelStatus::Disconnected, QLatin1StringView("disconnected")},
    {TunnelStatus::Connecting, QLatin1StringView("connecting")},
    {TunnelStatus::Connected, QLatin1StringView("connected")},
    {TunnelStatus::Reasserting, QLatin1StringView("reasserting")},
    {TunnelStatus::Disconnecting, QLatin1StringView("disconnecting")},
}};
} // namespace names

// The status text on the wire.
constexpr QLatin1StringView statusText(TunnelStatus status) {
    for (const auto &[known, text] : names::kStatusTexts) {
        if (known == status)
            return text;
    }
    return names::kStatusTexts.front().second;
}

// The status a text names: exact and case-sensitive; none for any other text.
inline std::optional<TunnelStatus> statusFromText(QStringView text) {
    for (const auto &[status, known] : names::kStatusTexts) {
        if (text == known)
            return status;
    }
    return std::nullopt;
}

} // namespace channel
