#pragma once
#include <chrono>

// Every timed behaviour of the client in one place. The composition root may run them on a
// scaled clock (tests do), so code reads them through scaled(), never as bare numbers.
namespace Durations {
using Ms = std::chrono::milliseconds;

inline constexpr Ms autoConnectTick{30000};
inline constexpr Ms clickGuard{1000};
inline constexpr Ms delayedAutoConnect{1000};
inline constexpr Ms loginReturnToIdle{100};
inline constexpr Ms signOutAfterPasswordChange{1000};
inline constexpr Ms errorToast{2000};
inline constexpr Ms successToast{1000};
inline constexpr Ms overlayFade{200};
inline constexpr Ms routeTransition{300};
inline constexpr Ms updateDialogEntrance{200};
// Work held back until the first full frame is on screen starts after this if no frame comes.
inline constexpr Ms firstFrameFallback{1000};

// Stopping the client waits this long at most for keychain and preference writes under way. It
// waits on the keychain service, which no test clock speeds up, so it is read unscaled.
inline constexpr Ms savesOnStop{5000};

void setScale(double factor);
Ms scaled(Ms duration);
int scaledMs(Ms duration);
} // namespace Durations
