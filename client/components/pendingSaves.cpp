/*
 * Counts the saves under way through the lifetime of Hold objects and runs a callback once the
 * count is zero or a time limit has passed. Each whenDrained() call makes its own waiter, which
 * polls the count and deletes itself when done.
 */
#include "pendingSaves.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// A plain int without locking, so every Hold must be made and destroyed on the same thread.
int g_count = 0;

// Waits on the event loop: polls each turn until nothing is held, with a deadline.
class DrainWaiter : public QObject {
public:
    // The application owns the waiter; if it is destroyed first, the callback never runs.
    DrainWaiter(std::chrono::milliseconds limit, std::function<void()> then)
        : QObject(QCoreApplication::instance()), m_then(std::move(then)) {
        QTimer::singleShot(limit, this, [this] { finish(); });
        checkOnNextTurn();
    }

private:
    void checkOnNextTurn() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (g_count == 0) {
                    finish();
                } else {
                    // The count sends no signal, so it is read again every 10 ms: a save that ends
                    // just after a check is noticed about 10 ms later.
                    QTimer::singleShot(10, this, [this] { checkOnNextTurn(); });
                }
            },
            Qt::QueuedConnection);
    }

    void finish() {
        if (!m_then) {
            return;
        }
        // Both the deadline and the poll can arrive here. Emptying m_then before the call makes
        // the callback run once, even if it spins the event loop itself.
        std::function<void()> then = std::move(m_then);
        m_then = nullptr;
        deleteLater();
        then();
    }

    std::function<void()> m_then;
};
} // namespace

namespace PendingSaves {

Hold::Hold() {
    ++g_count;
}
Hold::~Hold() {
    --g_count;
}

int count() {
    return g_count;
}

void whenDrained(std::chrono::milliseconds limit, std::function<void()> then) {
    new DrainWaiter(limit, std::move(then));
}

} // namespace PendingSaves
