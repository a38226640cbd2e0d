#pragma once
#include "components/clientSettings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// Helpers for the client's tests: a fresh client installed through the composition root with
// its own preference file and keychain service, and a way to run a task to completion.
namespace TestSupport {

// Settings of a test client: a preference scope and keychain service of its own, a fast clock.
ClientSettings freshSettings(const QString &scope, double timeScale = 0.05);

// Installs the settings as a freshly started process would find them.
void startProcess(const ClientSettings &settings);

// Lets the saves under way finish, writes the preferences to the disk and forgets the process
// state, as a restart does.
void stopProcess();

// The preference file of a scope, and its raw text.
QString preferenceFile(const QString &scope);
QByteArray preferenceFileText(const QString &scope);

// Runs the task on the event loop until it completes; an error it ends with is thrown here.
// (QCoro's waitFor alone never returns from a task that throws.)
template <typename T> T run(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> result;
    QCoro::waitFor(
        [](QCoro::Task<T> running, std::exception_ptr &failure, std::optional<T> &value) -> QCoro::Task<> {
            try {
                value.emplace(co_await running);
            } catch (...) {
                failure = std::current_exception();
            }
        }(std::move(task), error, result));
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}
inline void run(QCoro::Task<> task) {
    std::exception_ptr error;
    QCoro::waitFor([](QCoro::Task<> running, std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
    }(std::move(task), error));
    if (error) {
        std::rethrow_exception(error);
    }
}

// How long a wait may take before the test fails: a limit for slow runs (sanitizers, two tests at
// once on a busy machine), never a measure of speed. A wait that is met returns at once.
inline constexpr std::chrono::seconds kWaitLimit{20};
// Lets the event loop turn until the condition holds (or the time runs out).
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = kWaitLimit);

// A scope name unique to this run.
QString uniqueScope(const QString &prefix);

// Signs the dev backend's demo user in through the real login call and keeps the session in
// InfoModel, as the login screen does; false when the backend does not accept it.
bool signInDemoUser(const QString &clientId = QStringLiteral("test"));

} // namespace TestSupport

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

class MyAppState;
class ConnectScreenState;

namespace TestSupport {

// The real root view loaded offscreen, with its state.
struct RootView {
    std::unique_ptr<MyAppState> state; // outlives the engine, whose bindings read it
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    // The navigator of the full frame, or null while the loading frame shows.
    QQuickItem *navigator() const;
    QQuickItem *currentPage() const;
    int depth() const;
};
std::unique_ptr<RootView> loadRootView();

// Loads the root view at 400x720 with "/connect" as the first route in the language given, into
// view, and waits for the connect screen's state (null, with the test failed, when none comes).
ConnectScreenState *openConnectScreen(std::unique_ptr<RootView> &view,
                                      const QString &lang = QStringLiteral("en"));

// Finds a descendant item by objectName (null when there is none).
QQuickItem *findItem(QObject *root, const QString &objectName);
// Every descendant item with that objectName (the root too), in breadth-first order.
QList<QQuickItem *> findItems(QQuickItem *root, const QString &objectName);

// Waits until no detached task started under that name runs any more; false (with a message)
// when one still runs at the end of the wait.
bool waitForTaskEnd(const char *task);

// Sends a request of the test's own through the client's HTTP client and waits for its answer. The
// HTTP client hands requests to its connections in the order they were made, and an earlier one
// takes the connection kept open since the start's version check: it is at the backend by then.
// False (with a message) when no answer comes.
bool answerOfLaterRequest();

} // namespace TestSupport

namespace TestSupport {

// Lets the event loop run what was posted to it before this call (queued handlers and deliveries):
// true once a marker posted after them has run, false when it does not run within the limit.
bool postedWorkDone(std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace TestSupport

namespace TestSupport {

// Every error toast the loading overlay shows while this lives, in order: an error toast closes
// itself after a scaled moment, so what was shown is read here rather than from the overlay.
class ErrorToasts {
public:
    ErrorToasts();
    ~ErrorToasts();
    ErrorToasts(const ErrorToasts &) = delete;
    ErrorToasts &operator=(const ErrorToasts &) = delete;

    QStringList texts;

private:
    QMetaObject::Connection m_connection;
};

} // namespace TestSupport
