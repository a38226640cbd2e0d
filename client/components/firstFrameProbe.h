#pragma once
#include <QByteArray>

#include <functional>

class QQuickWindow;

// Start-up timing for the benchmarks: with ORBISGATE_FIRST_FRAME_PROBE set in the environment,
// the first frame of the window that shows what `ready` says is on screen is reported on stderr
// as "first-frame-ns <CLOCK_MONOTONIC nanoseconds> <what>", what being the text `describe` gives
// then (for example the route shown); with the value "maximised" the window first takes the
// screen's whole available area. Without the variable nothing is installed. The client has it
// only when built with the CMake option ORBISGATE_FIRST_FRAME_PROBE (dev and benchmark trees).
namespace FirstFrameProbe {
void install(QQuickWindow *window, std::function<bool()> ready, std::function<QByteArray()> describe = {});
}
