/*
 * Reads a finished config once, sorting its proxies, remotes and protocols into one Section for
 * the part outside the blocks and one for each <connection> block, and then decides whether the
 * tunnel can go through its proxy. The checks wait until the whole config is read, because a
 * setting outside the blocks may come after a block that inherits it. The first HTTP and first
 * SOCKS proxy are returned even when a problem is found, so a caller has to look at problem as
 * well.
 */
#include "openvpnProxyRoute.h"

#include "openvpnConfigDirectives.h"

namespace {

// A prefix test, so that udp4 and udp6 count as UDP too.
bool isUdp(const QString &protocol) {
    return protocol.startsWith(QLatin1String("udp"));
}

// What the proxies and the transports of one part of the config say: the part outside any
// <connection> block, or one block.
struct Section {
    QString protocol;      // empty: not set here
    QStringList remoteUdp; // remotes of this section that name UDP themselves
    int remotes = 0;       // remotes of this section without a protocol of their own
    bool hasProxy = false;
    bool httpProxy = false;
    bool socksProxy = false;
};

} // namespace

ProxyRoute readProxyRoute(const QString &config) {
    ProxyRoute route;
    Section global;
    QList<Section> blocks;
    forEachDirectiveInSection(
        config, global, blocks, [&](const ConfigDirective &directive, Section &section) {
            const QString &name = directive.name;
            const QStringList &arguments = directive.arguments;
            if (name == QLatin1String("proto") && arguments.size() == 1) {
                section.protocol = arguments.constFirst();
            } else if (name == QLatin1String("remote")) {
                // A remote's third argument is its own protocol and wins over proto. Without one
                // the remote is only counted, to be judged by proto later; one that names TCP
                // needs no further check and is not recorded.
                if (arguments.size() < 3)
                    ++section.remotes;
                else if (isUdp(arguments.at(2)))
                    section.remoteUdp << arguments.at(2);
            } else if ((name == QLatin1String("http-proxy") || name == QLatin1String("socks-proxy")) &&
                       arguments.size() >= 2) {
                section.hasProxy = true;
                const bool http = name == QLatin1String("http-proxy");
                (http ? section.httpProxy : section.socksProxy) = true;
                // A later proxy of the same kind still marks its section above, but does not
                // replace the one already found.
                std::optional<ProxyQuestion> &known = http ? route.http : route.socks;
                if (!known)
                    known = ProxyQuestion{http ? ProxyKind::Http : ProxyKind::Socks, arguments.at(0),
                                          arguments.at(1), false};
            }
        });

    // A block starts from the settings outside the blocks and changes what it sets itself.
    const QString ask = QStringLiteral("; ask for a profile with \"proto tcp-client\"");
    const QString globalProtocol = global.protocol.isEmpty() ? QStringLiteral("udp") : global.protocol;
    // Gives the first problem of one section, or an empty string. Proxy flags are joined with the
    // global ones, so an HTTP proxy outside and a SOCKS proxy in a block count as both.
    const auto check = [&](const Section &section) -> QString {
        const bool proxied = global.hasProxy || section.hasProxy;
        if (!proxied)
            return {};
        if ((global.httpProxy || section.httpProxy) && (global.socksProxy || section.socksProxy))
            return QStringLiteral(
                "openvpn takes an HTTP or a SOCKS proxy for a connection, not both; ask for a "
                "profile with one of them");
        if (!section.remoteUdp.isEmpty())
            return QStringLiteral("a proxy carries the tunnel over TCP only, but a remote names %1")
                       .arg(section.remoteUdp.constFirst()) +
                   ask;
        // With proto udp outside, a block that sets tcp-client passes, while a block with a plain
        // remote and no proto is judged as udp and refused.
        const QString protocol = section.protocol.isEmpty() ? globalProtocol : section.protocol;
        if (section.remotes > 0 && isUdp(protocol))
            return QStringLiteral("a proxy carries the tunnel over TCP only, but the profile's proto is %1%2")
                       .arg(protocol, section.protocol.isEmpty() && global.protocol.isEmpty()
                                          ? QStringLiteral(" (openvpn's default)")
                                          : QString()) +
                   ask;
        return {};
    };
    // When all remotes sit in blocks, the outer part makes no connection of its own. Judging it
    // alone would refuse an outer UDP default that every block overrides.
    if (blocks.isEmpty() || global.remotes > 0 || !global.remoteUdp.isEmpty())
        route.problem = check(global);
    for (const Section &block : std::as_const(blocks)) {
        if (route.problem.isEmpty())
            route.problem = check(block);
    }
    return route;
}
