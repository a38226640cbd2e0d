#pragma once

// Bounds on how long the road waits for something that must come. They are limits, not speed
// measurements: generous enough for a sanitized build sharing two cores with another job, and
// only ever reached when the awaited thing never comes (then the wait fails and says what it
// waited for). Speed is measured in bench/.
namespace E2eLimits {

// One automation command's answer.
inline constexpr int kAnswerLimitMs = 30000;
// A program's start until it serves (its socket, its first screen).
inline constexpr int kStartLimitMs = 90000;
// A program's end after SIGTERM (a sanitized build checks for leaks on the way out).
inline constexpr int kStopLimitMs = 60000;
// One step of the views: a route, an item, a status, a backend record.
inline constexpr int kStepLimitMs = 45000;
// A real OpenVPN tunnel coming up or going down.
inline constexpr int kTunnelLimitMs = 120000;

} // namespace E2eLimits
