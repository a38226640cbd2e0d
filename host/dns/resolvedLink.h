#pragma once

#include "dnsSettings.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QString>

// systemd-resolved's per-link DNS over its D-Bus API on the system bus.
namespace resolved {

inline const QString kService = QStringLiteral("org.freedesktop.resolve1");
inline const QString kPath = QStringLiteral("/org/freedesktop/resolve1");
inline const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");

// One server of SetLinkDNS, a(iay): the address family (AF_INET, AF_INET6) and its bytes.
struct LinkAddress {
    qint32 family = 0;
    QByteArray address;
    bool operator==(const LinkAddress &) const = default;
};
// One domain of SetLinkDomains, a(sb): the name and whether it only routes (no search).
struct LinkDomain {
    QString domain;
    bool routingOnly = false;
    bool operator==(const LinkDomain &) const = default;
};

// Registers the two structures with Qt's D-Bus type system; call before any call that uses them.
void registerTypes();

QList<LinkAddress> linkAddresses(const DnsSettings &settings);
QList<LinkDomain> linkDomains(const DnsSettings &settings);

// Whether resolved is on the system bus now.
bool isRunning();
// SetLinkDNS, SetLinkDomains and SetLinkDefaultRoute for this link; false with resolved's
// answer in error at the first that fails.
bool applyToLink(int ifindex, const DnsSettings &settings, QString *error);
// RevertLink: the link's DNS back to what the network manager gave it.
bool revertLink(int ifindex, QString *error);

} // namespace resolved

QDBusArgument &operator<<(QDBusArgument &argument, const resolved::LinkAddress &address);
const QDBusArgument &operator>>(const QDBusArgument &argument, resolved::LinkAddress &address);
QDBusArgument &operator<<(QDBusArgument &argument, const resolved::LinkDomain &domain);
const QDBusArgument &operator>>(const QDBusArgument &argument, resolved::LinkDomain &domain);

Q_DECLARE_METATYPE(resolved::LinkAddress)
Q_DECLARE_METATYPE(resolved::LinkDomain)
