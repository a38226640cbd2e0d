/*
 * Reduces the name and value pairs openvpn reports to a list of endpoints and two flags about
 * where traffic goes. One pass over the pairs sorts them by name and gathers the connection
 * entries by their number, so the pairs may come in any order. Only then are the endpoints built,
 * first the server in use, then the servers and proxies of the entries, without duplicates and up
 * to a limit. Small strict parsers for addresses, ports and prefixes stand between the text and
 * the result, and the IPv6 routes are finally tested for covering 2000::/3.
 */
#include "tunnelRouting.h"

#include <QMap>
#include <QRegularExpression>

namespace {

constexpr qsizetype kMaxQuoted = 60;
constexpr int kDefaultSearchDepth = 8; // a route narrower than /8 never counts toward a default

} // namespace

std::optional<QHostAddress> literalServerAddress(const QString &text) {
    // The pattern runs before Qt's parser, which would also take a scope such as "%eth0"; host
    // names fail here too.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f.:]{2,45}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text) || address.isNull() || address.isLoopback() || address.isMulticast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        return std::nullopt;
    // Only the dotted quad as openvpn writes it (Qt also reads "10.1" or "010.0.0.1"), and no IPv4
    // written as IPv6, which matches no packet of either family.
    bool mapped = false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol ? address.toString() != text
                                                            : (address.toIPv4Address(&mapped), mapped))
        return std::nullopt;
    return address;
}

namespace {

std::optional<quint16> portNumber(const QString &text) {
    // Five digits at most keep toInt() from overflowing; the range check then refuses values such
    // as "0" and "70000".
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

// "2000::/3" gives the address 2000:: and length 3. Bits set beyond the length are kept, which
// does no harm because contains() compares only the first length bits.
std::optional<NetworkPrefix> ipv6Prefix(const QString &text) {
    const qsizetype slash = text.indexOf(u'/');
    static const QRegularExpression bits(QStringLiteral("^[0-9]{1,3}$"));
    if (slash < 0 || !bits.match(text.mid(slash + 1)).hasMatch())
        return std::nullopt;
    QHostAddress address;
    // At most 128, so that contains() stays within the sixteen bytes of an address.
    const int length = text.mid(slash + 1).toInt();
    if (!address.setAddress(text.left(slash)) || address.protocol() != QAbstractSocket::IPv6Protocol ||
        length > 128)
        return std::nullopt;
    return NetworkPrefix{address, length};
}

bool contains(const NetworkPrefix &outer, const Q_IPV6ADDR &network, int length) {
    // A longer prefix is a smaller block and cannot hold this one: fc00::/7 is ruled out for
    // 2000::/3 before a bit is compared.
    if (outer.length > length)
        return false;
    const Q_IPV6ADDR bytes = outer.address.toIPv6Address();
    for (int bit = 0; bit < outer.length; ++bit) {
        // Bits count from the highest of each byte: bit 3 has the mask 0x10, which tells 2000::/4
        // (0x20) from 3000::/4 (0x30).
        const quint8 mask = quint8(0x80 >> (bit % 8));
        if ((bytes[bit / 8] & mask) != (network[bit / 8] & mask))
            return false;
    }
    return true;
}

// Whether the routes together cover the block: one of them holds it, or each half is covered.
bool covered(const QList<NetworkPrefix> &routes, Q_IPV6ADDR network, int length) {
    for (const NetworkPrefix &route : routes) {
        if (contains(route, network, length))
            return true;
    }
    // Ends the halving. Starting at /3 there are five more levels, so at most 32 blocks of /8 are
    // looked at.
    if (length >= kDefaultSearchDepth)
        return false;
    if (!covered(routes, network, length + 1))
        return false;
    // The lower half is the same network one bit longer; setting that bit gives the upper half.
    // For 2000::/3 with the routes 2000::/4 and 3000::/4, the first holds the lower half, 0x20
    // becomes 0x30, and the second holds the upper. The network is passed by value, so the
    // caller's copy stays as it was.
    network[length / 8] |= quint8(0x80 >> (length % 8));
    return covered(routes, network, length + 1);
}

QString quoted(const QString &text) {
    QString shown;
    // Characters that cannot be printed become "?", so a value cannot break the log line it is
    // quoted in.
    for (const QChar c : text.left(kMaxQuoted))
        shown += c.isPrint() ? c : u'?';
    return u'"' + shown + (text.size() > kMaxQuoted ? QStringLiteral("...\"") : QStringLiteral("\""));
}

// The N of "prefix_N", or 0.
int indexAfter(const QString &name, QLatin1StringView prefix) {
    if (!name.startsWith(prefix))
        return 0;
    bool isNumber = false;
    const int index = name.mid(prefix.size()).toInt(&isNumber);
    // The rest of the name must be a number as a whole, so "remote_port_1" does not pass for a
    // "remote_" entry. The upper bound also limits how many entries the map can hold.
    return isNumber && index >= 1 && index <= 64 ? index : 0;
}

// What the variables with one number N say together. The texts stay unparsed until the endpoints
// are built; transport is empty when the protocol was absent or unknown.
struct ConnectionEntry {
    QString remote;
    QString port;
    std::optional<Transport> transport;
    QString httpProxy, httpProxyPort, socksProxy, socksProxyPort;
};

} // namespace

std::optional<Transport> transportOf(const QString &proto) {
    static const QStringList udp{"udp", "udp4", "udp6"};
    static const QStringList tcp{"tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client"};
    // The match is exact, upper and lower case included. Any other name gives nothing, and an
    // entry without a transport yields no server endpoint.
    if (udp.contains(proto))
        return Transport::Udp;
    if (tcp.contains(proto))
        return Transport::Tcp;
    return std::nullopt;
}

TunnelRouting readTunnelRouting(const QList<std::pair<QString, QString>> &environment) {
    TunnelRouting routing;
    const auto drop = [&](const QString &name, const QString &value) {
        routing.dropped << QStringLiteral("%1 %2").arg(name.left(kMaxQuoted), quoted(value));
    };
    QList<NetworkPrefix> ipv6Routes;
    bool hasIpv6Address = false;
    std::optional<QHostAddress> trustedAddress;
    std::optional<quint16> trustedPort;
    QMap<int, ConnectionEntry> entries;
    for (const auto &[name, value] : environment) {
        if (name == QLatin1String("redirect_gateway")) {
            if (value == u'0' || value == u'1')
                routing.fullTunnel = value == u'1';
            else
                drop(name, value);
        } else if (name == QLatin1String("ifconfig_ipv6_local")) {
            const std::optional<QHostAddress> address = literalServerAddress(value);
            // literalServerAddress() takes both families, so the family has to be checked here.
            hasIpv6Address = address && address->protocol() == QAbstractSocket::IPv6Protocol;
            if (!hasIpv6Address)
                drop(name, value);
        } else if (indexAfter(name, QLatin1StringView("route_ipv6_network_")) > 0) {
            const std::optional<NetworkPrefix> prefix = ipv6Prefix(value);
            // A valid route beyond the limit is dropped as well. Fewer routes can only turn
            // covered() from yes to no, never the other way.
            if (prefix && ipv6Routes.size() < kMaxIpv6Routes)
                ipv6Routes << *prefix;
            else
                drop(name, value);
        } else if (name == QLatin1String("trusted_ip") || name == QLatin1String("trusted_ip6")) {
            trustedAddress = literalServerAddress(value);
            if (!trustedAddress)
                drop(name, value);
        } else if (name == QLatin1String("trusted_port")) {
            trustedPort = portNumber(value);
            if (!trustedPort)
                drop(name, value);
        } else if (const int i = indexAfter(name, QLatin1StringView("proto_")); i > 0) {
            // The map creates the entry at the first variable that names its number, whichever
            // that is.
            entries[i].transport = transportOf(value);
            if (!entries[i].transport)
                drop(name, value);
        } else if (const int i = indexAfter(name, QLatin1StringView("remote_port_")); i > 0) {
            entries[i].port = value;
        } else if (const int i = indexAfter(name, QLatin1StringView("remote_")); i > 0) {
            // A remote may well be a host name, so it is kept as text and gets no note; it simply
            // yields no endpoint later.
            entries[i].remote = value;
        } else if (const int i = indexAfter(name, QLatin1StringView("http_proxy_server_")); i > 0) {
            entries[i].httpProxy = value;
        } else if (const int i = indexAfter(name, QLatin1StringView("http_proxy_port_")); i > 0) {
            entries[i].httpProxyPort = value;
        } else if (const int i = indexAfter(name, QLatin1StringView("socks_proxy_server_")); i > 0) {
            entries[i].socksProxy = value;
        } else if (const int i = indexAfter(name, QLatin1StringView("socks_proxy_port_")); i > 0) {
            entries[i].socksProxyPort = value;
        }
    }
    const auto add = [&](const Endpoint &endpoint) {
        if (!routing.endpoints.contains(endpoint) && routing.endpoints.size() < kMaxFirewallEndpoints)
            routing.endpoints << endpoint;
    };
    QList<Transport> transports;
    for (const ConnectionEntry &entry : std::as_const(entries)) {
        if (entry.transport && !transports.contains(*entry.transport))
            transports << *entry.transport;
    }
    // The server as openvpn reached it: by the transport of the entry it matches, else by each the
    // profile names.
    if (trustedAddress && trustedPort) {
        // Without a usable protocol in the profile, openvpn's default of UDP is assumed.
        QList<Transport> trustedTransports = transports.isEmpty() ? QList{Transport::Udp} : transports;
        for (const ConnectionEntry &entry : std::as_const(entries)) {
            // If entry 1 is UDP and entry 2 is TCP and only entry 2 has the trusted address and
            // port, TCP alone is allowed. A server given by name matches no entry, so both
            // transports are allowed.
            if (entry.transport && literalServerAddress(entry.remote) == trustedAddress &&
                portNumber(entry.port) == trustedPort)
                trustedTransports = {*entry.transport};
        }
        for (const Transport transport : trustedTransports)
            add({*trustedAddress, *trustedPort, transport});
    }
    for (const ConnectionEntry &entry : std::as_const(entries)) {
        const std::optional<QHostAddress> remote = literalServerAddress(entry.remote);
        const std::optional<quint16> port = portNumber(entry.port);
        if (remote && port && entry.transport)
            add({*remote, *port, *entry.transport});
        // A proxy is reached over TCP whatever the tunnel's transport.
        for (const auto &[server, serverPort] : {std::pair{entry.httpProxy, entry.httpProxyPort},
                                                 std::pair{entry.socksProxy, entry.socksProxyPort}}) {
            const std::optional<QHostAddress> proxy = literalServerAddress(server);
            const std::optional<quint16> proxyPort = portNumber(serverPort);
            if (proxy && proxyPort)
                add({*proxy, *proxyPort, Transport::Tcp});
        }
    }
    Q_IPV6ADDR globalUnicast{};
    // 0x20 is 0010 0000 in binary, and its first three bits, 001, are the prefix 2000::/3.
    globalUnicast[0] = 0x20;
    routing.carriesIpv6Default = hasIpv6Address && covered(ipv6Routes, globalUnicast, 3);
    return routing;
}
