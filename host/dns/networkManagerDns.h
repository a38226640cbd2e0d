#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// NetworkManager's global DNS over its D-Bus API on the system bus: while it is set, NetworkManager
// writes resolv.conf with its servers and search domains in place of every connection's own.
namespace networkManager {

inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kDnsManagerPath = QStringLiteral("/org/freedesktop/NetworkManager/DnsManager");
inline const QString kDnsManagerInterface = QStringLiteral("org.freedesktop.NetworkManager.DnsManager");
inline const QString kGlobalDnsProperty = QStringLiteral("GlobalDnsConfiguration");

// Whether NetworkManager is on the system bus and writes resolv.conf with the servers it is given
// (its DNS mode "default", a resolv.conf manager other than "unmanaged"); if not, why not.
bool managesResolvConf(QString *why);

// The global DNS configuration in the form the host keeps and sets, a{sv}: "searches" and
// "options" as string lists, "domains" a map of domain to a map of "servers" and "options".
// Anything else in what NetworkManager (or a record) holds is left out, and each list is bounded.
QVariantMap normalizedGlobalDns(const QVariant &value);

std::optional<QVariantMap> globalDns(QString *error);
bool setGlobalDns(const QVariantMap &configuration, QString *error);

// Every name to the forwarder at this address, these domains searched.
QVariantMap forwarderGlobalDns(const QHostAddress &forwarder, const QStringList &searches);

// Whether the configuration sends every name to this forwarder and nowhere else, as
// forwarderGlobalDns() makes it (whatever its searches).
bool pointsOnlyAt(const QVariantMap &configuration, const QHostAddress &forwarder);

// The configuration as compact JSON for the host's record, and back (through normalizedGlobalDns);
// std::nullopt for text that is not such a record.
QByteArray toRecordText(const QVariantMap &configuration);
std::optional<QVariantMap> fromRecordText(const QByteArray &text);

} // namespace networkManager
