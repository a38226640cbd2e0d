#include "firstFrameProbe.h"

#include <QQuickWindow>
#include <QScreen>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace FirstFrameProbe {

void install(QQuickWindow *window, std::function<bool()> ready, std::function<QByteArray()> describe) {
    if (!window || qEnvironmentVariableIsEmpty("ORBISGATE_FIRST_FRAME_PROBE")) {
        return;
    }
    // The benchmarks' maximised window: the screen's whole available area, set before the first
    // frame (Xvfb has no window manager that would maximise it).
    if (qEnvironmentVariable("ORBISGATE_FIRST_FRAME_PROBE") == QLatin1String("maximised") &&
        window->screen()) {
        window->setGeometry(window->screen()->availableGeometry());
    }
    // afterAnimating runs on the GUI thread before the frame is synchronised, so a frame whose
    // animation step saw the content ready shows it; frameSwapped may come from the render thread.
    auto seenReady = std::make_shared<std::atomic<bool>>(false);
    auto reported = std::make_shared<std::atomic<bool>>(false);
    auto what = std::make_shared<QByteArray>();
    QObject::connect(window, &QQuickWindow::afterAnimating, window,
                     [seenReady, what, ready = std::move(ready), describe = std::move(describe)] {
                         if (!seenReady->load() && ready()) {
                             *what = describe ? describe().left(64) : QByteArray("-");
                             seenReady->store(true); // publishes `what` to the render thread
                         }
                     });
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [seenReady, reported, what] {
            if (!seenReady->load() || reported->exchange(true)) {
                return;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            char line[128];
            const int size = std::snprintf(line, sizeof line, "first-frame-ns %lld %s\n",
                                           static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                                           what->constData());
            (void)!::write(STDERR_FILENO, line, static_cast<size_t>(size));
        },
        Qt::DirectConnection);
}

} // namespace FirstFrameProbe
