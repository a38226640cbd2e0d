/*
 * Works out from an openvpn config which addresses, ports and transports the client may contact
 * outside the tunnel. A first pass only collects directives, per section; a second fills in
 * defaults and builds the endpoints. The split lets a port or proto line count for remotes that
 * stand before it.
 */
#include "profileEndpoints.h"

#include "drivers/openvpnConfigDirectives.h"
#include "tunnelRouting.h"

namespace {

// What one section of the config says: the lines outside any <connection> block, or one block.
struct Section {
    QString protocol;
    QString port;
    QList<QStringList> remotes; // host [port [proto]]
    QList<QStringList> proxies; // host port
};

std::optional<Endpoint> endpoint(const QString &host, const QString &port, const QString &protocol) {
    const std::optional<QHostAddress> address = literalServerAddress(host);
    bool isNumber = false;
    const int number = port.toInt(&isNumber);
    const std::optional<Transport> transport = transportOf(protocol);
    // The range is checked before the cast to quint16, where 65537 would wrap to 1. A remote or
    // proxy that fails any part is left out and the others still count.
    if (!address || !isNumber || number < 1 || number > 65535 || !transport)
        return std::nullopt;
    return Endpoint{*address, quint16(number), *transport};
}

} // namespace

QList<Endpoint> profileEndpoints(const QString &config) {
    Section global;
    QList<Section> blocks;
    forEachDirectiveInSection(
        config, global, blocks, [&](const ConfigDirective &directive, Section &section) {
            // A repeated proto or port line replaces the earlier one, while remotes and proxies
            // add up. The size checks here are what let the code below call at(0) and at(1).
            const QStringList &arguments = directive.arguments;
            if (directive.name == QLatin1String("proto") && arguments.size() == 1)
                section.protocol = arguments.constFirst();
            else if ((directive.name == QLatin1String("port") || directive.name == QLatin1String("rport")) &&
                     arguments.size() == 1)
                section.port = arguments.constFirst();
            else if (directive.name == QLatin1String("remote") && !arguments.isEmpty())
                section.remotes << arguments;
            else if ((directive.name == QLatin1String("http-proxy") ||
                      directive.name == QLatin1String("socks-proxy")) &&
                     arguments.size() >= 2)
                section.proxies << arguments.mid(0, 2);
        });
    QList<Endpoint> endpoints;
    const auto add = [&](const std::optional<Endpoint> &found) {
        // Keeps the first endpoints in reading order up to the limit, as buildNftRuleset would
        // refuse a longer list.
        if (found && !endpoints.contains(*found) && endpoints.size() < kMaxFirewallEndpoints)
            endpoints << *found;
    };
    const auto read = [&](const Section &section) {
        const QString protocol = !section.protocol.isEmpty()  ? section.protocol
                                 : !global.protocol.isEmpty() ? global.protocol
                                                              : QStringLiteral("udp");
        const QString port = !section.port.isEmpty()  ? section.port
                             : !global.port.isEmpty() ? global.port
                                                      : QStringLiteral("1194");
        for (const QStringList &remote : section.remotes)
            add(endpoint(remote.at(0), remote.value(1, port), remote.value(2, protocol)));
        for (const QStringList &proxy : section.proxies)
            add(endpoint(proxy.at(0), proxy.at(1), QStringLiteral("tcp")));
    };
    // openvpn uses the remotes outside the blocks only when there are no blocks.
    if (blocks.isEmpty())
        read(global);
    for (const Section &block : std::as_const(blocks)) {
        Section merged = block;
        // Proxies outside the blocks apply to each block, unlike the remotes there. The same proxy
        // then turns up once per block, and add() drops the repeats.
        merged.proxies += global.proxies;
        read(merged);
    }
    return endpoints;
}
