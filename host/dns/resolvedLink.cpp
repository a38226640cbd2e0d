/*
 * Sets and reverts the DNS of one network link through systemd-resolved's manager object on the
 * system bus. linkAddresses() and linkDomains() turn the tunnel's settings into the structures its
 * methods take, and the stream operators at the end write and read those structures on the wire.
 * applyToLink() registers the types before its first call, since Qt cannot marshal them otherwise.
 * Each request goes through call(), which blocks until the answer or the timeout.
 */
#include "resolvedLink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <sys/socket.h>

namespace resolved {

namespace {

// resolved answers at once; a bus that hangs must not hold the host's loop for long.
constexpr int kCallTimeoutMs = 3000;

// A timeout comes back as an error message as well, so one test covers both. The D-Bus error name
// is kept in the text because TunnelDns::undo() looks for NoSuchLink in it.
bool call(const QString &method, const QVariantList &arguments, QString *error) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kManager, method);
    message.setArguments(arguments);
    const QDBusMessage answer = QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        *error = QStringLiteral("%1: %2 (%3)").arg(method, answer.errorMessage(), answer.errorName());
        return false;
    }
    return true;
}

} // namespace

// The methods take arrays, so the lists need registering as well as their elements.
void registerTypes() {
    qDBusRegisterMetaType<LinkAddress>();
    qDBusRegisterMetaType<QList<LinkAddress>>();
    qDBusRegisterMetaType<LinkDomain>();
    qDBusRegisterMetaType<QList<LinkDomain>>();
}

// Expects IPv4 and IPv6 servers alone: whatever is not IPv4 goes out as an IPv6 address of 16
// bytes.
QList<LinkAddress> linkAddresses(const DnsSettings &settings) {
    QList<LinkAddress> addresses;
    for (const QHostAddress &server : settings.servers) {
        if (server.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 v4 = server.toIPv4Address();
            const char bytes[4] = {char(v4 >> 24), char(v4 >> 16), char(v4 >> 8), char(v4)};
            addresses.append({AF_INET, QByteArray(bytes, 4)});
        } else {
            const Q_IPV6ADDR v6 = server.toIPv6Address();
            addresses.append({AF_INET6, QByteArray(reinterpret_cast<const char *>(v6.c), 16)});
        }
    }
    return addresses;
}

// Search domain corp.example, routing domain lab.example and a default route give (corp.example,
// false), (lab.example, true) and (".", true).
QList<LinkDomain> linkDomains(const DnsSettings &settings) {
    QList<LinkDomain> domains;
    for (const QString &domain : settings.searchDomains)
        domains.append({domain, false});
    for (const QString &domain : settings.routingDomains)
        domains.append({domain, true});
    // The root domain, routing only ("~."): without it resolved still asks the local network's
    // resolver for names no link claims, even with the tunnel's link as a DNS default route.
    if (settings.defaultRoute)
        domains.append({QStringLiteral("."), true});
    return domains;
}

// The connection is tested first because interface() is null without one.
bool isRunning() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(kService).value();
}

// The calls run in this order and stop at the first failure, with the earlier ones already in
// effect. The caller takes those back with revertLink().
bool applyToLink(int ifindex, const DnsSettings &settings, QString *error) {
    registerTypes();
    return call(QStringLiteral("SetLinkDNS"), {ifindex, QVariant::fromValue(linkAddresses(settings))},
                error) &&
           call(QStringLiteral("SetLinkDomains"), {ifindex, QVariant::fromValue(linkDomains(settings))},
                error) &&
           call(QStringLiteral("SetLinkDefaultRoute"), {ifindex, settings.defaultRoute}, error);
}

bool revertLink(int ifindex, QString *error) {
    return call(QStringLiteral("RevertLink"), {ifindex}, error);
}

} // namespace resolved

// The field order here is the wire format, (iay), and must match the reading operator below and
// the order resolved expects.
QDBusArgument &operator<<(QDBusArgument &argument, const resolved::LinkAddress &address) {
    argument.beginStructure();
    argument << address.family << address.address;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, resolved::LinkAddress &address) {
    argument.beginStructure();
    argument >> address.family >> address.address;
    argument.endStructure();
    return argument;
}

// Written as (sb), the name before the flag; swapping them would change the signature, and
// resolved would refuse the call.
QDBusArgument &operator<<(QDBusArgument &argument, const resolved::LinkDomain &domain) {
    argument.beginStructure();
    argument << domain.domain << domain.routingOnly;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, resolved::LinkDomain &domain) {
    argument.beginStructure();
    argument >> domain.domain >> domain.routingOnly;
    argument.endStructure();
    return argument;
}
