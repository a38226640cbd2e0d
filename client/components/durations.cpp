/*
 * Stretches or shrinks durations by one process-wide factor, which stays 1 until setScale is
 * called.
 */
#include "durations.h"

#include <cmath>

namespace {
double g_scale = 1.0;
}

namespace Durations {
// Zero, a negative factor and NaN all fail the comparison and give 1.0, so no duration becomes
// negative.
void setScale(double factor) {
    g_scale = factor > 0 ? factor : 1.0;
}
Ms scaled(Ms duration) {
    return Ms{std::llround(static_cast<double>(duration.count()) * g_scale)};
}
int scaledMs(Ms duration) {
    return static_cast<int>(scaled(duration).count());
}
} // namespace Durations
