#include "desktopNotifier.h"

#include "desktopLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcDesktop, "orbisgate.client.desktop")

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The installed icon's name in the icon theme, and the installed desktop entry's.
const QString kIconName = QStringLiteral("orbisgate");
const QString kDesktopEntry = QStringLiteral("orbisgate");
// The service chooses how long the notification stays.
constexpr int kServerDefaultTimeout = -1;
} // namespace

DesktopNotifier::DesktopNotifier(TrayMessage trayMessage, QObject *parent)
    : QObject(parent), m_trayMessage(std::move(trayMessage)) {}

void DesktopNotifier::notify(const QString &summary, const QString &body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fallBack(summary, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry}};
    call << QStringLiteral("Orbisgate") << uint(0) << kIconName << summary << body << QStringList() << hints
         << kServerDefaultTimeout;
    // A desktop without the service answers with an error (unknown service) rather than silence.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, body] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            fallBack(summary, body);
        }
    });
}

void DesktopNotifier::fallBack(const QString &summary, const QString &body) {
    if (m_trayMessage && m_trayMessage(summary, body)) {
        return;
    }
    qCInfo(lcDesktop) << "desktop notification: no notification service and no tray icon; not shown";
}
