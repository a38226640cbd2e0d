/*
 * Turns a tunnel's DNS plan into the arguments dnsmasq is started with, and picks the servers for
 * names outside the tunnel's domains. Both public functions pass their addresses through usable(),
 * so the command line and the list shown to the user agree. The result depends on the plan alone;
 * no process is started here.
 */
#include "forwarderArguments.h"

namespace {

bool isPlainAddress(const QHostAddress &address) {
    const auto protocol = address.protocol();
    return (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol) &&
           !address.isNull() && address.scopeId().isEmpty() && address != QHostAddress::AnyIPv4 &&
           address != QHostAddress::AnyIPv6;
}

QList<QHostAddress> usable(const QList<QHostAddress> &servers, const QHostAddress &listenAddress) {
    QList<QHostAddress> kept;
    for (const QHostAddress &server : servers) {
        if (isPlainAddress(server) && !server.isEqual(listenAddress, QHostAddress::TolerantConversion) &&
            !kept.contains(server))
            kept << server;
    }
    return kept;
}

} // namespace

QList<QHostAddress> otherNameServers(const ForwarderPlan &plan) {
    return usable(plan.tunnel.defaultRoute ? plan.tunnel.servers : plan.localResolvers, plan.listenAddress);
}

QStringList forwarderArguments(const ForwarderPlan &plan) {
    QStringList arguments{
        QStringLiteral("--keep-in-foreground"),
        QStringLiteral("--conf-file=/dev/null"), // nothing of the system's dnsmasq configuration
        QStringLiteral("--no-resolv"),           // nor its resolv.conf, which will point here
        QStringLiteral("--no-hosts"),
        QStringLiteral("--no-poll"),
        QStringLiteral("--bind-interfaces"),
        QStringLiteral("--listen-address=") + plan.listenAddress.toString(),
        QStringLiteral("--port=53"),
        QStringLiteral("--pid-file="),
        QStringLiteral("--user=nobody"),
        QStringLiteral("--group=nogroup"),
        QStringLiteral("--cache-size=%1").arg(kForwarderCacheSize),
        // Only its start and its failures; the host waits for the first to know it serves.
        QStringLiteral("--log-facility=-"),
    };
    const QList<QHostAddress> tunnelServers = usable(plan.tunnel.servers, plan.listenAddress);
    for (const QStringList *domains : {&plan.tunnel.searchDomains, &plan.tunnel.routingDomains}) {
        for (const QString &text : *domains) {
            // A refused domain has no value and so differs from the text as well; one comparison
            // covers both cases.
            if (dnsDomain(text) != text)
                continue;
            // One argument for each pair: two domains and two servers give four, such as
            // --server=/corp.example/10.8.0.1. Without a usable tunnel server a domain adds none.
            for (const QHostAddress &server : tunnelServers)
                arguments << QStringLiteral("--server=/%1/%2").arg(text, server.toString());
        }
    }
    for (const QHostAddress &server : otherNameServers(plan))
        arguments << QStringLiteral("--server=") + server.toString();
    return arguments;
}
