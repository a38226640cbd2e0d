#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

// Turns the event loop until the condition holds after a signal of the sender, or the time runs out.
template <typename Sender, typename Signal>
bool spinUntil(const Sender *sender, Signal signal, const std::function<bool()> &condition, int timeoutMs) {
    if (condition())
        return true;
    QEventLoop loop;
    const auto check = QObject::connect(sender, signal, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(check);
    return condition();
}
