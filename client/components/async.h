#pragma once
#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>

namespace Async {

// Resumes the awaiting coroutine on a later turn of the event loop. Awaiters resume in the
// order they were suspended, so continuations keep the order of their calls.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

inline NextTurn nextTurn() { return {}; }

// Starts a task without waiting for it. It runs to completion on its own; an error that escapes it
// is the application's unhandled error and goes to the console.
template<typename T>
void startDetached(QCoro::Task<T> task, const char *what = "task")
{
    [](QCoro::Task<T> running, const char *name) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (const std::exception &error) {
            qWarning().noquote() << "unhandled error in" << name << ":" << error.what();
        } catch (...) {
            qWarning().noquote() << "unhandled error in" << name;
        }
    }(std::move(task), what);
}

} // namespace Async
