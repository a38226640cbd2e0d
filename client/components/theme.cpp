#include "theme.h"

#include "durations.h"

int AppTheme::overlayFadeMs() {
    return Durations::scaledMs(Durations::overlayFade);
}
int AppTheme::routeTransitionMs() {
    return Durations::scaledMs(Durations::routeTransition);
}
