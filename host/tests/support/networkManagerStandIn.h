#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <memory>

class NetworkManagerObjects;

// A stand-in for NetworkManager on a test's own bus, as far as the host's DNS goes: the DNS
// manager's Mode and RcManager, and the read-write GlobalDnsConfiguration (a{sv}). It records
// each change of the global DNS as a line, e.g. "searches=corp.orbisgate.test,office.test
// *=127.79.71.53" ("" for an empty configuration). It can refuse changes, as NetworkManager
// does when its own configuration holds a global DNS. It serves from a thread of its own.
class NetworkManagerStandIn {
public:
    NetworkManagerStandIn();
    ~NetworkManagerStandIn();
    NetworkManagerStandIn(const NetworkManagerStandIn &) = delete;
    NetworkManagerStandIn &operator=(const NetworkManagerStandIn &) = delete;

    // Takes NetworkManager's name on the bus at this address; false with the reason in error.
    bool start(const QString &busAddress, QString *error);

    // The global DNS it holds (before the host comes: what the host must put back).
    void setGlobalDns(const QVariantMap &configuration);
    QVariantMap globalDns() const;
    void setRefusesChanges(bool refuses);
    void setDnsMode(const QString &mode, const QString &rcManager);

    QStringList changes() const;
    // A configuration as the change lines write it.
    static QString describe(const QVariantMap &configuration);

private:
    friend class NetworkManagerObjects;
    QString m_connectionName;
    QThread m_thread; // where the objects answer, so they do while the test blocks
    std::unique_ptr<NetworkManagerObjects> m_objects;
    mutable QMutex m_mutex;
    QVariantMap m_globalDns;
    bool m_refuses = false;
    QString m_mode = QStringLiteral("default");
    QString m_rcManager = QStringLiteral("symlink");
    QStringList m_changes;
};
