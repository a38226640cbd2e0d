/*
 * Times the first swapped frame that follows an animation step in which ready() held. The
 * afterAnimating handler sets a flag, the frameSwapped handler then records the time once, and
 * wait() returns it.
 */
#include "firstReadyFrame.h"

#include <QEventLoop>
#include <QQuickWindow>
#include <QTimer>

FirstReadyFrame::FirstReadyFrame(QQuickWindow *window, std::function<bool()> ready)
    : m_ready(std::move(ready)) {
    connect(window, &QQuickWindow::afterAnimating, this, [this] {
        if (!m_seenReady && m_ready())
            m_seenReady = true;
    });
    // The render loop may swap on a thread of its own.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            if (!m_seenReady || m_shown)
                return;
            m_shownAt = Clock::now();
            m_shown = true;
            QMetaObject::invokeMethod(this, [this] {
                if (m_waiting)
                    m_waiting->quit();
            });
        },
        Qt::DirectConnection);
}

std::optional<FirstReadyFrame::Clock::time_point> FirstReadyFrame::wait(std::chrono::milliseconds timeout) {
    // A frame already shown returns at once. One swapped after this check still ends the wait,
    // because its quit() runs on this object's thread, inside the loop.
    if (!m_shown) {
        QEventLoop loop;
        m_waiting = &loop;
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!m_shown)
        return std::nullopt;
    return m_shownAt;
}
