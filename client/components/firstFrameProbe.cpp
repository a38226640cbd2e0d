#include "firstFrameProbe.h"

#include <QQuickWindow>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace FirstFrameProbe {

void install(QQuickWindow *window, std::function<bool()> ready)
{
    if (!window || qEnvironmentVariableIsEmpty("ORBISGATE_FIRST_FRAME_PROBE")) {
        return;
    }
    // afterAnimating runs on the GUI thread before the frame is synchronised, so a frame whose
    // animation step saw the content ready shows it; frameSwapped may come from the render thread.
    auto seenReady = std::make_shared<std::atomic<bool>>(false);
    auto reported = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(window, &QQuickWindow::afterAnimating, window, [seenReady, ready = std::move(ready)] {
        if (!seenReady->load() && ready()) {
            seenReady->store(true);
        }
    });
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [seenReady, reported] {
            if (!seenReady->load() || reported->exchange(true)) {
                return;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            char line[64];
            const int size = std::snprintf(line, sizeof line, "first-frame-ns %lld\n",
                                           static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            (void)!::write(STDERR_FILENO, line, static_cast<size_t>(size));
        },
        Qt::DirectConnection);
}

} // namespace FirstFrameProbe
