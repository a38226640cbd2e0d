#pragma once
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDebug>
#include <QLoggingCategory>
#include <QMetaObject>

#include <coroutine>
#include <exception>

// orbisgate.client.tasks: errors that escape a task started without waiting; the line names the task.
Q_DECLARE_LOGGING_CATEGORY(lcTasks)

namespace Async {

// Resumes the awaiting coroutine on a later turn of the event loop. Awaiters resume in the
// order they were suspended, so continuations keep the order of their calls.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline NextTurn nextTurn() {
    return {};
}

// Marks a detached task as running for as long as the coroutine frame holding it lives. The list
// of running ones is never destroyed, so a task still suspended when the process ends (its network
// reply or host link torn down with the application, its continuation never to run) stays
// referenced from there, with everything its frame holds. Such a frame can be neither resumed
// (its screen may be gone) nor destroyed (QCoro frees a frame only once it has finished, and the
// frames it awaits hold this one as their continuation), so it is kept until exit.
class DetachedTask {
public:
    explicit DetachedTask(const char *name);
    ~DetachedTask();
    DetachedTask(const DetachedTask &) = delete;
    DetachedTask &operator=(const DetachedTask &) = delete;

    const char *const name; // for a debugger looking at a process that hangs on a task
};

// How many detached tasks started under this name are still running.
int runningCount(const char *name);

// Starts a task without waiting for it. It runs to completion on its own; an error that escapes it
// is the application's unhandled error and goes to the console.
template <typename T> void startDetached(QCoro::Task<T> task, const char *what = "task") {
    [](QCoro::Task<T> running, const char *name) -> QCoro::Task<> {
        const DetachedTask registered(name);
        try {
            co_await running;
        } catch (const std::exception &error) {
            qCWarning(lcTasks).noquote() << "unhandled error in" << name << ":" << error.what();
        } catch (...) {
            qCWarning(lcTasks).noquote() << "unhandled error in" << name;
        }
    }(std::move(task), what);
}

} // namespace Async
