/*
 * Answers desktop notification calls over D-Bus by storing what arrives, so a test can read it
 * back. Calls reach the public slots once start() has exported the object and taken the bus name;
 * each Notify call then appends to the list that texts() formats.
 */
#include "notificationService.h"

#include <QDBusConnectionInterface>
#include <QDebug>

namespace TestSupport {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnectionName = QStringLiteral("notification-service-stand-in");
} // namespace

NotificationService::NotificationService()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {}

NotificationService::~NotificationService() {
    // Set only when start() succeeded fully; its failure paths leave nothing registered.
    if (m_registered) {
        m_bus.unregisterObject(kPath);
        m_bus.unregisterService(kService);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool NotificationService::start() {
    if (!m_bus.isConnected()) {
        qWarning().noquote() << "notification stand-in: no session bus:" << m_bus.lastError().message();
        return false;
    }
    // Exported before the name is taken, so a caller that sees the name already finds the object
    // behind it.
    if (!m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)) {
        qWarning() << "notification stand-in: cannot export the object";
        return false;
    }
    if (!m_bus.registerService(kService)) {
        qWarning().noquote() << "notification stand-in: cannot take the name:" << m_bus.lastError().message();
        m_bus.unregisterObject(kPath);
        return false;
    }
    m_registered = true;
    return true;
}

QStringList NotificationService::texts() const {
    QStringList all;
    for (const Notification &notification : received) {
        all << notification.summary + QStringLiteral(" | ") + notification.body;
    }
    return all;
}

uint NotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body, const QStringList &actions,
                                 const QVariantMap &hints, int expireTimeout) {
    received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    // The id is the new count: the first call returns 1, the second 2, never 0. A nonzero
    // replacesId is recorded but still adds an entry.
    return uint(received.size());
}

QStringList NotificationService::GetCapabilities() const {
    return {QStringLiteral("body")};
}

// Qt D-Bus sends the non-const reference parameters as further reply values, after the returned
// name.
QString NotificationService::GetServerInformation(QString &vendor, QString &version,
                                                  QString &specVersion) const {
    vendor = QStringLiteral("Orbisgate tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notification stand-in");
}

// Accepts the call, but the entry stays in the received list.
void NotificationService::CloseNotification(uint) {}

} // namespace TestSupport
