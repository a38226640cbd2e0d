// openvpn's up report read into what the host's firewall lets through, and the servers of a config
// (the same input read as one), each built into the host's nftables table. Whatever the text was,
// every endpoint is a plain address and port, the table builds, and each of its lines is one of the
// builder's own shapes: no value reaches nft as text of its own.

#include "dns/upDownReader.h"
#include "firewall/nftRuleset.h"
#include "firewall/profileEndpoints.h"
#include "firewall/tunnelRouting.h"
#include "fuzzCheck.h"

#include <QRegularExpression>

namespace {

void checkTable(const QList<Endpoint> &endpoints, bool blockIpv6) {
    fuzz::check(endpoints.size() <= kMaxFirewallEndpoints, "a bounded list of servers");
    for (const Endpoint &endpoint : endpoints)
        fuzz::check(endpoint.port > 0 && endpoint.address.scopeId().isEmpty() && !endpoint.address.isNull(),
                    "every server is a plain address with a port");
    const FirewallPlan plan{QStringLiteral("orbisgate0"), blockIpv6,
                            KillSwitchPlan{endpoints, false, {}, true}};
    QString error;
    const std::optional<QString> text = buildNftRuleset(plan, &error);
    fuzz::check(text.has_value(), "the servers read build into a table");
    static const QRegularExpression shape(QStringLiteral(
        "^((add|delete) table inet orbisgate|table inet orbisgate \\{|\\tchain output \\{|\\t?\\}|"
        "\\t\\ttype filter hook output priority filter; policy accept;|\\t\\toifname \"(lo|orbisgate0)\" "
        "accept|"
        "\\t\\tmeta nfproto ipv(4 udp sport 68 udp dport 67|6 udp sport 546 udp dport 547) accept|"
        "\\t\\tip6? daddr [0-9a-f.:]+ (udp|tcp) dport [0-9]{1,5} accept|\\t\\ticmpv6 type \\{ [a-z, -]+ \\} "
        "ip6 "
        "hoplimit 255 accept|\\t\\t(udp|tcp) dport 53 accept|\\t\\tdrop)$"));
    for (const QString &line : text->split(u'\n', Qt::SkipEmptyParts))
        fuzz::check(shape.match(line).hasMatch(), "every line of the table is one of the builder's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::copy(data, size);
    UpDownReader reader;
    for (const QByteArray &line : input.split('\n')) {
        const std::optional<UpDownEvent> event = reader.take(QString::fromUtf8(line));
        if (!event)
            continue;
        const TunnelRouting routing = readTunnelRouting(event->environment);
        for (const QString &dropped : routing.dropped) {
            fuzz::check(dropped.size() < 200, "a dropped value's note is short");
            for (const QChar c : dropped)
                fuzz::check(c.isPrint(), "a dropped value's note is printable");
        }
        checkTable(routing.endpoints, routing.fullTunnel && !routing.carriesIpv6Default);
    }
    checkTable(profileEndpoints(QString::fromUtf8(input)), false);
    return 0;
}
