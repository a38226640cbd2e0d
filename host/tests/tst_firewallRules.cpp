// The host's nftables table as text: built from a plan, where no value of the plan can add a rule
// or leave the table, checked by the real nft (check mode, in a namespace of its own); and what
// the plan is made of, read from openvpn's up report and from the host's own config.
// Needs root for the namespace of nft's check.

#include "firewall/nftRuleset.h"
#include "firewall/profileEndpoints.h"
#include "firewall/tunnelRouting.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

// Lets a whole plan be a column of test data. The macro has to stand outside any namespace and
// before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(FirewallPlan)

namespace {

using Variables = QList<std::pair<QString, QString>>;

// Every line the builder may write: the transaction's head, the table's frame and the rule shapes.
const QList<QRegularExpression> kLineShapes{
    QRegularExpression(QStringLiteral("^(add|delete) table inet orbisgate$")),
    QRegularExpression(QStringLiteral("^table inet orbisgate \\{$")),
    QRegularExpression(QStringLiteral("^\\tchain output \\{$")),
    QRegularExpression(QStringLiteral("^\\t\\ttype filter hook output priority filter; policy accept;$")),
    QRegularExpression(QStringLiteral("^\\t\\toifname \"[A-Za-z0-9._-]{1,15}\" accept$")),
    QRegularExpression(QStringLiteral(
        "^\\t\\tmeta nfproto ipv(4 udp sport 68 udp dport 67|6 udp sport 546 udp dport 547) accept$")),
    QRegularExpression(QStringLiteral("^\\t\\tip6? daddr [0-9a-f.:]+ (udp|tcp) dport [0-9]{1,5} accept$")),
    QRegularExpression(QStringLiteral("^\\t\\tip6? daddr [0-9a-f.:]+(/[0-9]{1,3})? accept$")),
    QRegularExpression(QStringLiteral("^\\t\\ticmpv6 type \\{ nd-neighbor-solicit, nd-neighbor-advert, "
                                      "nd-router-solicit \\} ip6 hoplimit 255 accept$")),
    QRegularExpression(QStringLiteral("^\\t\\t(udp|tcp) dport 53 accept$")),
    QRegularExpression(QStringLiteral("^\\t\\t(meta nfproto ipv6 )?drop$")),
    QRegularExpression(QStringLiteral("^\\t?\\}$")),
};

// The first line of the text that is none of the known shapes, or empty.
QString strangeLine(const QString &text) {
    // Each shape is anchored at both ends, so text added to a known rule makes the line strange.
    // Empty lines are skipped.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (std::none_of(kLineShapes.cbegin(), kLineShapes.cend(),
                         [&](const QRegularExpression &shape) { return shape.match(line).hasMatch(); }))
            return line;
    }
    return {};
}

// Recognizes a rule by its two leading tabs, which the chain's "type filter" line has as well and
// is therefore left out by name. The frame's lines have fewer tabs; strangeLine checks those.
QStringList rulesOf(const QString &text) {
    QStringList rules;
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("\t\t")) && !line.contains(QLatin1String("type filter")))
            rules << line.trimmed();
    }
    return rules;
}

// 1194 is openvpn's default port. Text that is no address gives a null QHostAddress, which the
// builder has to refuse.
Endpoint udp(const char *address, quint16 port = 1194) {
    return {QHostAddress(QString::fromLatin1(address)), port, Transport::Udp};
}
Endpoint tcp(const char *address, quint16 port) {
    return {QHostAddress(QString::fromLatin1(address)), port, Transport::Tcp};
}

// The flag for the local network follows from the list: an empty list means it is not let out. The
// flag is worked out before the list is moved, since the values in braces are evaluated from left
// to right. The false in the plan turns off the separate IPv6 block.
FirewallPlan killSwitchPlan(QList<Endpoint> endpoints, QList<NetworkPrefix> local = {}, bool dns = false) {
    KillSwitchPlan killSwitch{std::move(endpoints), !local.isEmpty(), std::move(local), dns};
    return {QStringLiteral("orbisgate0"), false, killSwitch};
}

// Sets the scope apart from the address, so that text which would not pass as part of an address
// still gets into the plan.
QHostAddress scoped(const char *address, const QString &scope) {
    QHostAddress result(QString::fromLatin1(address));
    result.setScopeId(scope);
    return result;
}

QStringList endpointTexts(const QList<Endpoint> &endpoints) {
    QStringList texts;
    for (const Endpoint &endpoint : endpoints)
        texts << QStringLiteral("%1 %2 %3")
                     .arg(endpoint.address.toString(), endpoint.transport == Transport::Udp ? "udp" : "tcp")
                     .arg(endpoint.port);
    return texts;
}

} // namespace

// The first tests turn plans into text and check it, by shape and with nft; the last two read
// endpoints and routes from openvpn's report and from a config. Only nftAcceptsWhatIsBuilt needs
// root.
class TestFirewallRules : public QObject {
    Q_OBJECT
private slots:
    void buildsTheRules_data();
    void buildsTheRules();
    void hostileValuesAddNoRule_data();
    void hostileValuesAddNoRule();
    void nftAcceptsWhatIsBuilt();
    void readsTheUpReport_data();
    void readsTheUpReport();
    void readsTheConfigsServers_data();
    void readsTheConfigsServers();
};

// What each plan lets out, in order: loopback and the device first, a final drop for the kill
// switch, and IPv6 alone dropped for the block.
void TestFirewallRules::buildsTheRules_data() {
    QTest::addColumn<FirewallPlan>("plan");
    QTest::addColumn<QStringList>("rules");
    // Every table begins with these two rules, so local traffic and the tunnel's own traffic pass
    // before anything is dropped.
    const QStringList head{"oifname \"lo\" accept", "oifname \"orbisgate0\" accept"};
    // DHCP for IPv4 and IPv6, client to server. Without these the final drop would keep the host
    // from renewing its lease, and it would lose the network the tunnel runs over.
    const QStringList dhcp{"meta nfproto ipv4 udp sport 68 udp dport 67 accept",
                           "meta nfproto ipv6 udp sport 546 udp dport 547 accept"};
    // With no kill switch there is no general drop: IPv4 falls through to the chain's accept
    // policy, and the DHCP rules are not needed.
    QTest::newRow("IPv6 block") << FirewallPlan{"orbisgate0", true, std::nullopt}
                                << head + QStringList{"meta nfproto ipv6 drop"};
    // Each server gets one rule with its own transport and port, so other traffic to the same
    // address still meets the drop.
    QTest::newRow("kill switch") << killSwitchPlan({udp("10.231.0.1"), tcp("192.0.2.7", 443)})
                                 << head + dhcp +
                                        QStringList{"ip daddr 10.231.0.1 udp dport 1194 accept",
                                                    "ip daddr 192.0.2.7 tcp dport 443 accept", "drop"};
    // IPv6 finds its neighbours by ICMPv6, so without this rule the host could not reach the
    // router or server on its link. A hop limit of 255 can only belong to a packet no router has
    // forwarded. IPv4 needs no such rule, as ARP does not pass through an inet table.
    QTest::newRow("IPv6 server and neighbour discovery")
        << killSwitchPlan({udp("fd31::1")})
        << head + dhcp +
               QStringList{"ip6 daddr fd31::1 udp dport 1194 accept",
                           "icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } ip6 "
                           "hoplimit 255 accept",
                           "drop"};
    // A host's own address with its prefix is written as the network it is in.
    QTest::newRow("local network") << killSwitchPlan({udp("10.231.0.1")}, {{QHostAddress("10.231.0.2"), 24},
                                                                           {QHostAddress("fd31::2"), 64}})
                                   << head + dhcp +
                                          QStringList{"ip daddr 10.231.0.1 udp dport 1194 accept",
                                                      "ip daddr 10.231.0.0/24 accept",
                                                      "ip6 daddr fd31::/64 accept",
                                                      "ip daddr 169.254.0.0/16 accept",
                                                      "ip daddr 224.0.0.0/4 accept",
                                                      "ip daddr 255.255.255.255 accept",
                                                      "ip6 daddr fe80::/10 accept",
                                                      "ip6 daddr ff00::/8 accept",
                                                      "drop"};
    // Lets port 53 out to any address over both transports, just ahead of the drop, so that names
    // can still be looked up while the rest is held back.
    QTest::newRow("held with DNS") << killSwitchPlan({udp("10.231.0.1")}, {}, true)
                                   << head + dhcp +
                                          QStringList{"ip daddr 10.231.0.1 udp dport 1194 accept",
                                                      "udp dport 53 accept", "tcp dport 53 accept", "drop"};
}

void TestFirewallRules::buildsTheRules() {
    QFETCH(FirewallPlan, plan);
    QFETCH(QStringList, rules);
    QString error;
    const std::optional<QString> text = buildNftRuleset(plan, &error);
    QVERIFY2(text, qPrintable(error));
    // Deleting a table that is not there is an error, so it is added first, which does nothing if
    // it exists. nft applies the whole text as one transaction, so the old rules give way to the
    // new ones without a gap.
    QVERIFY2(text->startsWith(QLatin1String("add table inet orbisgate\ndelete table inet orbisgate\n")),
             qPrintable(*text));
    QCOMPARE(rulesOf(*text), rules);
    // rulesOf sees only the lines inside the chain; this covers the rest of the text as well.
    QVERIFY2(strangeLine(*text).isEmpty(), qPrintable(strangeLine(*text)));
}

// A value that would carry text of its own into nft's input is refused whole, never written.
void TestFirewallRules::hostileValuesAddNoRule_data() {
    // Each plan has one bad value in an otherwise good plan, so a refusal can only come from that
    // value.
    QTest::addColumn<FirewallPlan>("plan");
    // Uses the IPv6 block, which needs nothing but the device's name.
    const auto withDevice = [](const QString &device) { return FirewallPlan{device, true, std::nullopt}; };
    // The quote would close the name, and the rest would be read as a rule that accepts everything
    // from the device before it.
    QTest::newRow("quote in the device") << withDevice("tun0\" accept; oifname \"x");
    QTest::newRow("line break in the device") << withDevice("tun0\naccept");
    QTest::newRow("brace in the device") << withDevice("tun0}");
    QTest::newRow("space in the device") << withDevice("tun 0");
    // 16 characters, one more than Linux allows in an interface name.
    QTest::newRow("device too long") << withDevice("orbisgate0123456");
    QTest::newRow("no device") << withDevice("");
    QTest::newRow("scope that closes the rule")
        << killSwitchPlan({{scoped("fe80::1", "eth0 accept\n\t\taccept"), 1194, Transport::Udp}});
    // Even a harmless scope is refused: the rule's address has no place for one.
    QTest::newRow("plain scope") << killSwitchPlan({{scoped("fe80::1", "eth0"), 1194, Transport::Udp}});
    QTest::newRow("no address") << killSwitchPlan({{QHostAddress(), 1194, Transport::Udp}});
    // An IPv4 address in IPv6 form would get an ip6 rule, but its packets leave as IPv4 and would
    // never match it.
    QTest::newRow("IPv4 as IPv6") << killSwitchPlan({udp("::ffff:10.0.0.1")});
    QTest::newRow("port 0") << killSwitchPlan({udp("10.231.0.1", 0)});
    // An IPv4 prefix ends at 32 bits.
    QTest::newRow("prefix too long") << killSwitchPlan({udp("10.231.0.1")}, {{QHostAddress("10.0.0.0"), 33}});
    // ::/0 matches every IPv6 address, so the kill switch would hold nothing back there.
    QTest::newRow("prefix 0 lets all out") << killSwitchPlan({udp("10.231.0.1")}, {{QHostAddress("::"), 0}});
    QTest::newRow("scoped prefix") << killSwitchPlan({udp("10.231.0.1")}, {{scoped("fe80::", "eth0;"), 64}});
    QList<Endpoint> many;
    // The <= makes one server more than the limit. Each has a port of its own, so the count stays
    // too high even if equal servers were merged.
    for (int i = 0; i <= kMaxFirewallEndpoints; ++i)
        many << udp("10.231.0.1", quint16(1000 + i));
    QTest::newRow("too many servers") << killSwitchPlan(many);
    // With neither a block nor a kill switch there is no rule to write, and the plan is refused
    // instead of giving an empty table.
    QTest::newRow("nothing to do") << FirewallPlan{"orbisgate0", false, std::nullopt};
}

void TestFirewallRules::hostileValuesAddNoRule() {
    QFETCH(FirewallPlan, plan);
    QString error;
    const std::optional<QString> text = buildNftRuleset(plan, &error);
    // A refusal has two parts, no text and a reason. If text does come back, it is printed to show
    // what got through.
    QVERIFY2(!text, qPrintable(text.value_or(QString())));
    QVERIFY(!error.isEmpty());
}

// nft itself reads every kind of table the host builds, in a namespace of this test's own.
void TestFirewallRules::nftAcceptsWhatIsBuilt() {
    QVERIFY2(::geteuid() == 0, "nft's check needs root (a network namespace)");
    // The process id keeps test runs going on at the same time out of each other's namespace.
    const QString netns = QStringLiteral("ogtest-fw-%1").arg(::getpid());
    QCOMPARE(QProcess::execute("ip", {"netns", "add", netns}), 0);
    // A failed QVERIFY returns from the function at once, so the guard is what removes the
    // namespace on every way out.
    const auto removeNamespace = qScopeGuard([&] { QProcess::execute("ip", {"netns", "del", netns}); });
    // The second plan joins servers of both families and transports, local networks and DNS, so
    // nft sees nearly every rule shape in one table.
    const QList<FirewallPlan> plans{
        {"orbisgate0", true, std::nullopt},
        killSwitchPlan({udp("10.231.0.1"), tcp("2001:db8::7", 443), udp("fd31::1")},
                       {{QHostAddress("10.231.0.2"), 24}, {QHostAddress("fd31::2"), 64}}, true),
    };
    // The text that takes the table away is checked too, in a namespace where the table was never
    // made.
    QStringList texts{nftRemovalText()};
    for (const FirewallPlan &plan : plans) {
        QString error;
        const std::optional<QString> text = buildNftRuleset(plan, &error);
        QVERIFY2(text, qPrintable(error));
        texts << *text;
    }
    for (const QString &text : texts) {
        QProcess nft;
        nft.setProcessChannelMode(QProcess::MergedChannels);
        // With -c nft parses and checks the rules without applying them, and "-f -" makes it read
        // them from its input.
        nft.start("ip", {"netns", "exec", netns, "nft", "-c", "-f", "-"});
        QVERIFY(nft.waitForStarted());
        nft.write(text.toUtf8());
        // nft reads until its input ends, so with the channel left open it would never finish.
        nft.closeWriteChannel();
        QVERIFY(nft.waitForFinished());
        QVERIFY2(nft.exitCode() == 0, qPrintable(QString::fromUtf8(nft.readAll()) + u'\n' + text));
    }
}

// The environments are openvpn 2.6's, as the lab's server made them, and hostile ones.
void TestFirewallRules::readsTheUpReport_data() {
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<bool>("fullTunnel");
    QTest::addColumn<bool>("carriesIpv6Default");
    QTest::addColumn<QStringList>("endpoints");
    QTest::addColumn<int>("dropped");
    // The same server appears as the configured remote and as the trusted address openvpn is
    // connected to. The rows expect it once.
    const Variables lab{{"proto_1", "udp"},
                        {"remote_1", "10.231.0.1"},
                        {"remote_port_1", "1194"},
                        {"trusted_ip", "10.231.0.1"},
                        {"trusted_port", "1194"}};
    // The tunnel's own IPv6 address. Without one, the routes do not count as carrying IPv6, as a
    // row below shows.
    const Variables ipv6Tunnel{{"ifconfig_ipv6_local", "fd33::1000"}, {"ifconfig_ipv6_netbits", "64"}};
    // Numbers the routes from 1, as openvpn does.
    const auto routes = [](const QStringList &networks) {
        Variables variables;
        for (int i = 0; i < networks.size(); ++i)
            variables.append({QStringLiteral("route_ipv6_network_%1").arg(i + 1), networks.at(i)});
        return variables;
    };
    // The four routes for redirect-gateway ipv6. None is a default route, but 2000::/4 and
    // 3000::/4 together make 2000::/3, the whole of global unicast.
    const QStringList redirectIpv6{"::/3", "2000::/4", "3000::/4", "fc00::/7"};
    QTest::newRow("split tunnel") << lab + Variables{{"redirect_gateway", "0"}} << false << false
                                  << QStringList{"10.231.0.1 udp 1194"} << 0;
    QTest::newRow("IPv4 full tunnel") << lab + Variables{{"redirect_gateway", "1"}} << true << false
                                      << QStringList{"10.231.0.1 udp 1194"} << 0;
    QTest::newRow("redirect-gateway ipv6")
        << lab + Variables{{"redirect_gateway", "1"}} + ipv6Tunnel + routes(redirectIpv6) << true << true
        << QStringList{"10.231.0.1 udp 1194"} << 0;
    // fullTunnel follows redirect_gateway alone, so a pushed default route for IPv6 leaves it
    // false.
    QTest::newRow("pushed ::/0") << lab + ipv6Tunnel + routes({"::/0"}) << false << true
                                 << QStringList{"10.231.0.1 udp 1194"} << 0;
    // Each route covers half of the address space, and only together do they equal ::/0.
    QTest::newRow("two halves") << lab + ipv6Tunnel + routes({"::/1", "8000::/1"}) << false << true
                                << QStringList{"10.231.0.1 udp 1194"} << 0;
    // 2000::/4 is only half of 2000::/3: addresses from 3000:: on would still leave outside the
    // tunnel, so this is not a default.
    QTest::newRow("one block of global unicast") << lab + ipv6Tunnel + routes({"2000::/4", "fd00::/8"})
                                                 << false << false << QStringList{"10.231.0.1 udp 1194"} << 0;
    // The tunnel has no IPv6 address here, so even ::/0 does not make it carry IPv6.
    QTest::newRow("routes without an IPv6 address")
        << lab + routes({"::/0"}) << false << false << QStringList{"10.231.0.1 udp 1194"} << 0;
    // The trusted address and port match entry 2, which supplies the transport: TCP on 443, and
    // that server is listed first. The variables are out of order on purpose, since an entry's
    // parts belong together by number and not by position.
    QTest::newRow("TCP entry the server matches")
        << Variables{{"proto_1", "udp"},           {"remote_1", "192.0.2.9"}, {"proto_2", "tcp-client"},
                     {"remote_2", "10.231.0.1"},   {"remote_port_2", "443"},  {"remote_port_1", "1194"},
                     {"trusted_ip", "10.231.0.1"}, {"trusted_port", "443"}}
        << false << false << QStringList{"10.231.0.1 tcp 443", "192.0.2.9 udp 1194"} << 0;
    // A name cannot go into a rule, so the address comes from trusted_ip6. The name is not counted
    // as dropped, and udp6 is simply UDP.
    QTest::newRow("named server, IPv6 transport")
        << Variables{{"proto_1", "udp6"},
                     {"remote_1", "vpn.example.test"},
                     {"remote_port_1", "1194"},
                     {"trusted_ip6", "2001:db8::1"},
                     {"trusted_port", "1194"}}
        << false << false << QStringList{"2001:db8::1 udp 1194"} << 0;
    // The host's packets go to the proxy, not to the server behind it, so the proxy's address and
    // port are the ones to let out, over TCP.
    QTest::newRow("proxy") << Variables{{"proto_1", "tcp-client"},
                                        {"remote_1", "vpn.example.test"},
                                        {"remote_port_1", "443"},
                                        {"http_proxy_server_1", "10.231.0.1"},
                                        {"http_proxy_port_1", "8888"}}
                           << false << false << QStringList{"10.231.0.1 tcp 8888"} << 0;
    // Each value begins like a valid one and carries something extra, or is out of range. None may
    // set a flag or become an endpoint.
    QTest::newRow("hostile values") << Variables{{"redirect_gateway", "1; drop"},
                                                 {"trusted_ip", "10.0.0.1 udp dport 1 accept"},
                                                 {"trusted_port", "99999"},
                                                 {"proto_1", "udp accept"},
                                                 {"ifconfig_ipv6_local", "fe80::1%eth0"},
                                                 {"route_ipv6_network_1", "::/0 accept"},
                                                 {"remote_1", "10.0.0.1\n"},
                                                 {"remote_port_1", "1194"}}
                                    << false << false << QStringList{} << 6;
    // Short or padded IPv4 forms can be read as another address than the one meant, and a mapped
    // address would need an IPv4 rule, so none of them becomes an endpoint.
    QTest::newRow("IPv4 in other forms") << Variables{{"proto_1", "udp"},
                                                      {"trusted_ip", "10.231.001"},
                                                      {"trusted_ip6", "::ffff:10.231.0.1"},
                                                      {"trusted_port", "1194"},
                                                      {"remote_1", "10.1"},
                                                      {"remote_port_1", "1194"}}
                                         << false << false << QStringList{} << 2;
    // Neither address names a server on the network, and loopback already has its rule in every
    // table.
    QTest::newRow("loopback and unspecified servers") << Variables{{"proto_1", "udp"},
                                                                   {"remote_1", "127.0.0.1"},
                                                                   {"remote_port_1", "1194"},
                                                                   {"trusted_ip", "0.0.0.0"},
                                                                   {"trusted_port", "1194"}}
                                                      << false << false << QStringList{} << 1;
}

void TestFirewallRules::readsTheUpReport() {
    QFETCH(Variables, variables);
    QFETCH(bool, fullTunnel);
    QFETCH(bool, carriesIpv6Default);
    QFETCH(QStringList, endpoints);
    QFETCH(int, dropped);
    const TunnelRouting routing = readTunnelRouting(variables);
    QCOMPARE(routing.fullTunnel, fullTunnel);
    QCOMPARE(routing.carriesIpv6Default, carriesIpv6Default);
    QCOMPARE(endpointTexts(routing.endpoints), endpoints);
    // Prints the notes when their number is wrong, since the number alone does not show which
    // value was treated differently.
    QVERIFY2(routing.dropped.size() == dropped, qPrintable(routing.dropped.join(u'\n')));
    // The notes carry text from the server, such as the remote that ends in a line break, and each
    // has to stay on one line in the log.
    for (const QString &note : routing.dropped)
        QVERIFY2(!note.contains(u'\n'), qPrintable(note));
}

// The servers a config names by address, with openvpn's defaults, its <connection> blocks (which
// take the place of the remotes outside them) and the proxy in front.
void TestFirewallRules::readsTheConfigsServers_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("endpoints");
    // Without a port or protocol, openvpn uses 1194 and UDP.
    QTest::newRow("defaults") << "client\nremote 10.231.0.1\n" << QStringList{"10.231.0.1 udp 1194"};
    // The port and proto lines fill in what a remote leaves out: the first gets TCP and 443, while
    // the second brings its own. The third is a name, so it gives no endpoint.
    QTest::newRow("own port and protocol") << "proto tcp-client\nport 443\nremote 10.231.0.1\nremote "
                                              "2001:db8::1 1195 udp6\nremote vpn.example.test\n"
                                           << QStringList{"10.231.0.1 tcp 443", "2001:db8::1 udp 1195"};
    // The remote outside the blocks is left out. The outer "proto udp" still holds for the first
    // block, and the second overrides it with its own. The proxy follows the server of its block
    // as a TCP endpoint.
    QTest::newRow("connection blocks")
        << "proto udp\nremote 192.0.2.1\n<connection>\nremote 10.231.0.1 1194\n</connection>\n<connection>\n"
           "remote 10.231.0.1 443\nproto tcp-client\nhttp-proxy 10.231.0.5 8888\n</connection>\n"
        << QStringList{"10.231.0.1 udp 1194", "10.231.0.1 tcp 443", "10.231.0.5 tcp 8888"};
    // What Qt would read as an address but openvpn's servers are not: nothing to let through.
    QTest::newRow("no server addresses")
        << "remote 0 443\nremote 10.231.001\nremote 10.1\nremote ::ffff:10.231.0.1\nremote 127.0.0.1\n"
           "remote 224.0.0.1\nremote fe80::1%eth0\nhttp-proxy :: 8080\nhttp-proxy 0.0.0.0 8080\n"
        << QStringList{};
}

void TestFirewallRules::readsTheConfigsServers() {
    QFETCH(QString, config);
    QFETCH(QStringList, endpoints);
    // Compared as a list, so the endpoints must also keep the order of the config.
    QCOMPARE(endpointTexts(profileEndpoints(config)), endpoints);
}

// Runs without a GUI application, so it works on a machine with no display.
QTEST_GUILESS_MAIN(TestFirewallRules)
#include "tst_firewallRules.moc"
