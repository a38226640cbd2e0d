#include "networkManagerStandIn.h"

#include "dns/networkManagerDns.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutexLocker>

// Both objects under /org/freedesktop/NetworkManager; only their properties are served.
class NetworkManagerObjects : public QDBusVirtualObject {
public:
    explicit NetworkManagerObjects(NetworkManagerStandIn *standIn) : m_standIn(standIn) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        // Returning false leaves the message to Qt D-Bus, which answers it with an error of its
        // own.
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties"))
            return false;
        // Get carries interface and property, Set a value as third argument. value() gives an
        // empty QVariant for a missing argument, so a call that is too short ends in an error
        // reply instead of an access out of range.
        const QVariantList arguments = message.arguments();
        const QString interface = arguments.value(0).toString();
        const QString property = arguments.value(1).toString();
        // Held until the reply is sent, so a change and its line in m_changes appear to the test
        // together.
        QMutexLocker lock(&m_standIn->m_mutex);
        if (message.member() == QLatin1String("Get")) {
            QVariant value;
            if (message.path() == networkManager::kDnsManagerPath &&
                interface == networkManager::kDnsManagerInterface && property == QLatin1String("Mode"))
                value = m_standIn->m_mode;
            else if (message.path() == networkManager::kDnsManagerPath &&
                     interface == networkManager::kDnsManagerInterface &&
                     property == QLatin1String("RcManager"))
                value = m_standIn->m_rcManager;
            else if (message.path() == networkManager::kPath && interface == networkManager::kInterface &&
                     property == networkManager::kGlobalDnsProperty)
                value = m_standIn->m_globalDns;
            // Only an unknown combination of path, interface and property leaves the value
            // invalid. An empty global DNS is still a valid map and is returned as such, not as an
            // error.
            if (!value.isValid())
                return connection.send(
                    message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                             QStringLiteral("no such property")));
            // Get is defined to return a variant, so the value has to be wrapped; a bare string or
            // map would have the wrong signature.
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (message.member() == QLatin1String("Set") && message.path() == networkManager::kPath &&
            property == networkManager::kGlobalDnsProperty) {
            // Comes before anything is stored, so a refused change alters neither the
            // configuration nor the list of changes.
            if (m_standIn->m_refuses)
                return connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.NetworkManager.Settings.NotSupported"),
                    QStringLiteral("Global DNS configuration already set via configuration file")));
            // The value is brought into plain map form before it is kept, so globalDns() and
            // describe() work on the same data.
            m_standIn->m_globalDns = networkManager::normalizedGlobalDns(arguments.value(2));
            m_standIn->m_changes << NetworkManagerStandIn::describe(m_standIn->m_globalDns);
            return connection.send(message.createReply());
        }
        return connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                     QStringLiteral("not served by the stand-in")));
    }

private:
    NetworkManagerStandIn *m_standIn;
};

NetworkManagerStandIn::NetworkManagerStandIn()
    : m_connectionName(QStringLiteral("network-manager-stand-in-%1").arg(quintptr(this))) {}

NetworkManagerStandIn::~NetworkManagerStandIn() {
    {
        // The inner scope lets go of this handle before the connection is closed by name below.
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(networkManager::kPath, QDBusConnection::UnregisterTree);
        bus.unregisterService(networkManager::kService);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    // A QThread must not be destroyed while it runs, so the event loop is told to quit and waited
    // for. If start() never got as far as the thread, this returns at once.
    m_thread.wait();
}

bool NetworkManagerStandIn::start(const QString &busAddress, QString *error) {
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    if (!bus.isConnected()) {
        *error = QStringLiteral("cannot reach the bus: %1").arg(bus.lastError().message());
        return false;
    }
    m_thread.start();
    m_objects = std::make_unique<NetworkManagerObjects>(this);
    // SubPath makes the one object answer for this path and those below it, which is how the DNS
    // manager's path gets to handleMessage() too.
    if (!bus.registerVirtualObject(networkManager::kPath, m_objects.get(), QDBusConnection::SubPath)) {
        *error = QStringLiteral("cannot register %1").arg(networkManager::kPath);
        return false;
    }
    // After registering, which gives the object a child in this thread.
    m_objects->moveToThread(&m_thread);
    if (!bus.registerService(networkManager::kService)) {
        *error = QStringLiteral("cannot take the name %1: %2")
                     .arg(networkManager::kService, bus.lastError().message());
        return false;
    }
    return true;
}

// Sets the state without adding to m_changes, so that list holds only what came over the bus.
void NetworkManagerStandIn::setGlobalDns(const QVariantMap &configuration) {
    QMutexLocker lock(&m_mutex);
    m_globalDns = configuration;
}

QVariantMap NetworkManagerStandIn::globalDns() const {
    QMutexLocker lock(&m_mutex);
    return m_globalDns;
}

void NetworkManagerStandIn::setRefusesChanges(bool refuses) {
    QMutexLocker lock(&m_mutex);
    m_refuses = refuses;
}

void NetworkManagerStandIn::setDnsMode(const QString &mode, const QString &rcManager) {
    QMutexLocker lock(&m_mutex);
    m_mode = mode;
    m_rcManager = rcManager;
}

QStringList NetworkManagerStandIn::changes() const {
    QMutexLocker lock(&m_mutex);
    return m_changes;
}

QString NetworkManagerStandIn::describe(const QVariantMap &configuration) {
    QStringList parts;
    if (configuration.contains(QStringLiteral("searches")))
        parts << QStringLiteral("searches=") +
                     configuration.value(QStringLiteral("searches")).toStringList().join(u',');
    const QVariantMap domains = configuration.value(QStringLiteral("domains")).toMap();
    for (auto it = domains.cbegin(); it != domains.cend(); ++it)
        parts << it.key() + u'=' +
                     it.value().toMap().value(QStringLiteral("servers")).toStringList().join(u',');
    return parts.join(u' ');
}
