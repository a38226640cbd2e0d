#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

class QEventLoop;
class QQuickWindow;

// The first frame a window puts on screen that shows what `ready` says. `ready` is asked on the GUI
// thread after each frame's animation step, before the frame is synchronised, so a frame whose step
// saw it ready shows it; the time is taken when that frame has been swapped. Made before the action
// whose result it waits for.
class FirstReadyFrame : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    FirstReadyFrame(QQuickWindow *window, std::function<bool()> ready);

    // Turns the event loop until that frame is on screen: the time it was swapped, or nullopt
    // when it did not come within the time given.
    std::optional<Clock::time_point> wait(std::chrono::milliseconds timeout);

private:
    std::function<bool()> m_ready;
    std::atomic<bool> m_seenReady = false;
    std::atomic<bool> m_shown = false;
    Clock::time_point m_shownAt; // written before m_shown is set
    QPointer<QEventLoop> m_waiting;
};
