/*
 * Turns one D-Bus signal into resumed(). start() needs a connected system bus, subscribes the
 * private slot, then asks the bus whether logind's name has an owner; that answer only picks a log
 * line and leaves the subscription as it is. From then on the event loop drives the work: the
 * signal lands in onPrepareForSleep(), which logs both halves and passes on just the waking one.
 */
#include "sleepWatcher.h"

#include "logText.h"
#include "networkLogging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

void SleepWatcher::start() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCInfo(lcNetwork, "sleep watch: no system bus (%s); a resume from sleep is not noticed",
               qPrintable(oneLogLine(bus.lastError().message())));
        return;
    }
    // Subscribed by name: the bus follows logind through restarts and a late start.
    if (!bus.connect(kLogind, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)))) {
        qCInfo(lcNetwork, "sleep watch: cannot follow logind (%s); a resume from sleep is not noticed",
               qPrintable(oneLogLine(bus.lastError().message())));
        return;
    }
    // The bus handles one peer's messages in order: once this answer is in, so is the subscription.
    auto *asked = new QDBusPendingCallWatcher(
        bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kLogind), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [asked] {
        // An error reply is not valid, so it is logged like a plain no.
        const QDBusPendingReply<bool> running = *asked;
        if (running.isValid() && running.value())
            qCInfo(lcNetwork, "sleep watch: following logind's PrepareForSleep");
        else
            qCInfo(lcNetwork,
                   "sleep watch: logind does not run; a resume from sleep is noticed once it does");
        // The watcher is still emitting finished here, so its deletion has to wait for the event
        // loop.
        asked->deleteLater();
    });
}

void SleepWatcher::onPrepareForSleep(bool sleeping) {
    qCInfo(lcNetwork, "sleep watch: %s", sleeping ? "going to sleep" : "resumed");
    // logind sends true before the machine sleeps and false after it wakes.
    if (!sleeping)
        emit resumed();
}
