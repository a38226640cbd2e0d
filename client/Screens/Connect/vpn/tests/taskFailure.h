#pragma once

#include "vpnChannelError.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>

// Runs a task to its end in a nested event loop; the VpnChannelError it failed with (a failure of
// the host link itself as a channel error with its cause), or nothing when it succeeded. (QCoro::waitFor
// never returns from a task that throws.)
template <typename T> std::optional<VpnChannelError> failureOf(QCoro::Task<T> task) {
    std::optional<VpnChannelError> failure;
    bool finished = false;
    QEventLoop loop;
    [](QCoro::Task<T> running, std::optional<VpnChannelError> &error, bool &done,
       QEventLoop &waiting) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (const VpnChannelError &thrown) {
            error = thrown;
        } catch (const HostLinkError &thrown) {
            error = VpnChannelError::channel(thrown.cause(), QString::fromStdString(thrown.what()));
        }
        done = true;
        waiting.quit();
    }(std::move(task), failure, finished, loop);
    if (!finished)
        loop.exec();
    return failure;
}
