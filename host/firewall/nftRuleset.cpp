/*
 * Turns a firewall plan into nft input, or refuses the whole plan at the first value that fails a
 * check. The rules are collected in order and then wrapped in the table and chain. Order matters,
 * because the first accept or drop that matches settles a packet within this chain: the exceptions
 * come first and the drop last. What no rule matches passes by the chain's accept policy.
 */
#include "nftRuleset.h"

#include <QRegularExpression>

namespace {

// Link-local and multicast of both families: what "the local network" means beyond the subnets.
const QStringList kLocalScopes{QStringLiteral("ip daddr 169.254.0.0/16"),
                               QStringLiteral("ip daddr 224.0.0.0/4"),
                               QStringLiteral("ip daddr 255.255.255.255"),
                               QStringLiteral("ip6 daddr fe80::/10"), QStringLiteral("ip6 daddr ff00::/8")};

bool isPlainAddress(const QHostAddress &address) {
    const auto protocol = address.protocol();
    if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol)
        return false;
    // A scope would show up in the address text, as in fe80::1%eth0, and so end up in the rule.
    if (!address.scopeId().isEmpty())
        return false;
    // An IPv4 address written as IPv6 would match no packet of either family.
    bool mapped = false;
    if (protocol == QAbstractSocket::IPv6Protocol)
        address.toIPv4Address(&mapped);
    return !mapped;
}

QString family(const QHostAddress &address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol ? QStringLiteral("ip") : QStringLiteral("ip6");
}

// The match for the network of the prefix, or std::nullopt when it is not one.
std::optional<QString> prefixText(const NetworkPrefix &prefix) {
    if (!isPlainAddress(prefix.address))
        return std::nullopt;
    const bool v4 = prefix.address.protocol() == QAbstractSocket::IPv4Protocol;
    const int bits = v4 ? 32 : 128;
    // Length 0 is refused because it would match every address of the family and so cancel the
    // final drop.
    if (prefix.length < 1 || prefix.length > bits)
        return std::nullopt;
    QHostAddress network;
    if (v4) {
        const quint32 mask = prefix.length == 32 ? ~quint32(0) : ~(~quint32(0) >> prefix.length);
        network.setAddress(prefix.address.toIPv4Address() & mask);
    } else {
        Q_IPV6ADDR bytes = prefix.address.toIPv6Address();
        for (int i = 0; i < 16; ++i) {
            // The number of leading bits of this byte that belong to the network. With length 61,
            // bytes 0 to 6 keep all 8 bits, byte 7 keeps 5 (mask 0xf8) and the rest become 0.
            const int keep = std::clamp(prefix.length - i * 8, 0, 8);
            bytes[i] &= quint8(0xff << (8 - keep));
        }
        network.setAddress(bytes);
    }
    return QStringLiteral("%1 daddr %2/%3").arg(family(network), network.toString()).arg(prefix.length);
}

QString transportName(Transport transport) {
    return transport == Transport::Udp ? QStringLiteral("udp") : QStringLiteral("tcp");
}

} // namespace

bool isDeviceName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,15}$"));
    // The pattern allows dots, so the names "." and ".." need their own test.
    return pattern.match(name).hasMatch() && name != u'.' && name != QLatin1String("..");
}

QString nftRemovalText() {
    return QStringLiteral("add table %1\ndelete table %1\n").arg(kNftTable);
}

std::optional<QString> buildNftRuleset(const FirewallPlan &plan, QString *error) {
    const auto refuse = [&](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    if (plan.isEmpty())
        return refuse(QStringLiteral("nothing to block"));
    if (!isDeviceName(plan.device))
        return refuse(QStringLiteral("not a device name"));
    QStringList rules{QStringLiteral("oifname \"lo\" accept"),
                      QStringLiteral("oifname \"%1\" accept").arg(plan.device)};
    if (plan.killSwitch) {
        const KillSwitchPlan &kill = *plan.killSwitch;
        // localNetworks() and profileEndpoints() stop at these same limits, so the lists they
        // return pass this test.
        if (kill.endpoints.size() > kMaxFirewallEndpoints || kill.localNetworks.size() > kMaxLocalNetworks)
            return refuse(QStringLiteral("too many addresses"));
        // DHCP for IPv4 and IPv6, from client port to server port; without these the final drop
        // would keep the machine from renewing its address lease outside the tunnel.
        rules << QStringLiteral("meta nfproto ipv4 udp sport 68 udp dport 67 accept")
              << QStringLiteral("meta nfproto ipv6 udp sport 546 udp dport 547 accept");
        bool ipv6Endpoint = false;
        for (const Endpoint &endpoint : kill.endpoints) {
            if (!isPlainAddress(endpoint.address) || endpoint.address.isNull() || endpoint.port == 0)
                return refuse(QStringLiteral("not a server's address and port"));
            // One IPv6 endpoint anywhere in the list is enough to add the neighbour discovery rule
            // after the loop.
            ipv6Endpoint |= endpoint.address.protocol() == QAbstractSocket::IPv6Protocol;
            rules << QStringLiteral("%1 daddr %2 %3 dport %4 accept")
                         .arg(family(endpoint.address), endpoint.address.toString(),
                              transportName(endpoint.transport))
                         .arg(endpoint.port);
        }
        // An IPv6 server on the local link is found through neighbour discovery, which carries no
        // traffic of its own.
        if (ipv6Endpoint)
            rules << QStringLiteral(
                "icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } "
                "ip6 hoplimit 255 accept");
        // The flag decides, not the list: subnets in a plan without it are ignored, and with it
        // the fixed scopes are opened even when the list is empty.
        if (kill.allowLocalNetwork) {
            for (const NetworkPrefix &prefix : kill.localNetworks) {
                const std::optional<QString> match = prefixText(prefix);
                if (!match)
                    return refuse(QStringLiteral("not an address block"));
                rules << *match + QStringLiteral(" accept");
            }
            for (const QString &scope : kLocalScopes)
                rules << scope + QStringLiteral(" accept");
        }
        if (kill.allowDns)
            rules << QStringLiteral("udp dport 53 accept") << QStringLiteral("tcp dport 53 accept");
        // Must stay the last rule, since an accept after it would never be reached. It names no
        // family, so it covers IPv4 and IPv6 and blockIpv6Outside needs no rule of its own here.
        rules << QStringLiteral("drop");
    } else {
        // An empty plan was refused above, so blockIpv6Outside is set whenever this branch runs.
        // IPv4 goes on by the chain's policy.
        rules << QStringLiteral("meta nfproto ipv6 drop");
    }
    // The removal goes into the same text as the new table, so a load swaps one for the other with
    // no moment in between without rules.
    QString text = nftRemovalText();
    text +=
        QStringLiteral("table %1 {\n\tchain output {\n\t\ttype filter hook output priority filter; policy "
                       "accept;\n")
            .arg(kNftTable);
    for (const QString &rule : std::as_const(rules))
        text += QStringLiteral("\t\t%1\n").arg(rule);
    text += QStringLiteral("\t}\n}\n");
    return text;
}
