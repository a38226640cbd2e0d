/*
 * Answers as the tray watcher on the session bus from a thread with its own event loop.
 * Registering, unregistering and deleting the watcher are queued to that thread with blocking
 * calls, so each has taken effect when the caller goes on. Clients' registrations arrive there too
 * while the test reads the list from its own thread, which is why a mutex guards it.
 */
#include "fakeTrayHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>
#include <QMutexLocker>

namespace {
const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

QStringList StatusNotifierWatcher::items() const {
    QMutexLocker lock(&m_mutex);
    return m_items;
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &serviceOrPath) {
    QString item = serviceOrPath;
    if (serviceOrPath.startsWith(QLatin1Char('/'))) {
        // A bare path does not say whose it is, so the caller's bus name goes in front: ":1.42"
        // and "/Item" give ":1.42/Item".
        item = message().service() + serviceOrPath;
    }
    {
        // The lock ends before the signal, so a directly connected slot may call items() without
        // deadlock.
        QMutexLocker lock(&m_mutex);
        m_items.append(item);
    }
    emit StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &) {
    emit StatusNotifierHostRegistered();
}

FakeTrayHost::FakeTrayHost() : m_watcher(new StatusNotifierWatcher) {
    m_watcher->moveToThread(&m_thread);
    m_thread.start();
}

FakeTrayHost::~FakeTrayHost() {
    stop();
    // The watcher is deleted on the thread it lives in, which needs the event loop still running;
    // quit() therefore comes after.
    QMetaObject::invokeMethod(
        m_watcher, [watcher = m_watcher] { delete watcher; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool FakeTrayHost::start() {
    QMetaObject::invokeMethod(
        m_watcher,
        [this] {
            QDBusConnection bus = QDBusConnection::sessionBus();
            m_started =
                bus.registerObject(kPath, m_watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties) &&
                bus.registerService(kService);
        },
        Qt::BlockingQueuedConnection);
    return m_started;
}

void FakeTrayHost::stop() {
    if (!m_started) {
        return;
    }
    QMetaObject::invokeMethod(
        m_watcher,
        [] {
            QDBusConnection bus = QDBusConnection::sessionBus();
            bus.unregisterService(kService);
            bus.unregisterObject(kPath);
        },
        Qt::BlockingQueuedConnection);
    m_started = false;
}
