// The proxy options of a profile as the host judges them (through its allowlist, as a profile
// reaches them), and what the host reads back of a config's proxies and transport.

#include "drivers/openvpnAllowlist.h"
#include "drivers/openvpnProfile.h"
#include "drivers/openvpnProxyRoute.h"

#include <QTest>

using Action = DirectiveVerdict::Action;
// Makes the enum a type that Qt Test can keep in a data column, which addColumn<Action>() and
// QFETCH below need. The macro specializes a Qt template and so has to stand at global scope.
Q_DECLARE_METATYPE(DirectiveVerdict::Action)

namespace {

// The complete sentence is expected in four rows below, so each way of naming a password file has
// to be refused with the same advice.
const QString kAuthFile = QStringLiteral(
    "the profile reads the proxy's user name and password from a file; this app asks for them itself: "
    "ask for a profile without the file name");

} // namespace

// Two tables, each with a test function that runs once per row. The first judges single
// directives. The second rebuilds whole profiles and reads the proxies and the transport back from
// the result, so it also depends on the rewriting that the first one checks.
class TestOpenvpnProxyOptions : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void route_data();
    void route();
};

// What a row's columns mean depends on its action. A Refuse row is compared by its reason only and
// its "noted" value is not looked at; a Drop row is compared by its note only, so its empty
// "written" is not looked at either.
void TestOpenvpnProxyOptions::verdicts_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>(
        "written");                  // Keep: the words written, joined by "|"; Refuse: part of the reason
    QTest::addColumn<bool>("noted"); // Keep: a note says what was converted

    // Accepted, as written or in the form that has openvpn ask over the management socket.
    QTest::newRow("http, no sign-in") << "http-proxy proxy.corp.example 3128" << Action::Keep
                                      << "http-proxy|proxy.corp.example|3128" << false;
    QTest::newRow("http stdin basic") << "http-proxy 10.20.0.1 8080 stdin basic" << Action::Keep
                                      << "http-proxy|10.20.0.1|8080|stdin|basic" << false;
    // Without a method the host adds "basic", turning four words into five, and the note tells of
    // it.
    QTest::newRow("http stdin: basic written out")
        << "http-proxy proxy.corp.example 3128 stdin" << Action::Keep
        << "http-proxy|proxy.corp.example|3128|stdin|basic" << true;
    // With the method "none" there is nothing to ask for, so both "stdin" and "none" are dropped
    // and only host and port stay.
    QTest::newRow("http stdin none: no sign-in")
        << "http-proxy proxy.corp.example 3128 stdin none" << Action::Keep
        << "http-proxy|proxy.corp.example|3128" << true;
    QTest::newRow("http auto") << "http-proxy proxy.corp.example 3128 auto" << Action::Keep
                               << "http-proxy|proxy.corp.example|3128|auto" << false;
    QTest::newRow("http auto-nct") << "http-proxy proxy.corp.example 3128 auto-nct" << Action::Keep
                                   << "http-proxy|proxy.corp.example|3128|auto-nct" << false;
    QTest::newRow("http ntlm2") << "http-proxy proxy.corp.example 3128 stdin ntlm2" << Action::Keep
                                << "http-proxy|proxy.corp.example|3128|stdin|ntlm2" << false;
    // An IPv6 address is written without brackets; its colons are no trouble because the port is a
    // word of its own.
    QTest::newRow("http IPv6") << "http-proxy fd00::31 3128" << Action::Keep << "http-proxy|fd00::31|3128"
                               << false;
    // A SOCKS proxy may leave out its port and gets 1080, while an HTTP proxy without one is
    // refused further down.
    QTest::newRow("socks, openvpn's port written out")
        << "socks-proxy socks.corp.example" << Action::Keep << "socks-proxy|socks.corp.example|1080" << true;
    QTest::newRow("socks stdin") << "socks-proxy 10.20.0.2 1085 stdin" << Action::Keep
                                 << "socks-proxy|10.20.0.2|1085|stdin" << false;
    QTest::newRow("version") << "http-proxy-option VERSION 1.1" << Action::Keep
                             << "http-proxy-option|VERSION|1.1" << false;
    // The quotes group the text into one word and are gone after splitting, so the line gives
    // three words, the last with a space in it.
    QTest::newRow("agent") << "http-proxy-option AGENT \"Corp Browser/7.2\"" << Action::Keep
                           << "http-proxy-option|AGENT|Corp Browser/7.2" << false;
    QTest::newRow("custom header") << "http-proxy-option CUSTOM-HEADER X-Corp-Client laptop-12"
                                   << Action::Keep
                                   << "http-proxy-option|CUSTOM-HEADER|X-Corp-Client|laptop-12" << false;
    // The single word is split at the colon into name and value, the space after the colon goes,
    // and the option is renamed to CUSTOM-HEADER. This rewriting gives no note.
    QTest::newRow("header in one word")
        << "http-proxy-option EXT1 \"X-Corp-Client: laptop 12\"" << Action::Keep
        << "http-proxy-option|CUSTOM-HEADER|X-Corp-Client|laptop 12" << false;
    // Dropping a line still leaves a note, so the directive does not vanish without a word.
    QTest::newRow("retry does nothing") << "http-proxy-retry" << Action::Drop << "" << true;

    // A file, in every place openvpn would read one.
    QTest::newRow("http auth file") << "http-proxy proxy.corp.example 3128 /etc/proxy-pass basic"
                                    << Action::Refuse << kAuthFile << false;
    // The word after the port is taken as a file name when it is none of the known sign-in words;
    // it needs no slash for that.
    QTest::newRow("http auth file, no method")
        << "http-proxy proxy.corp.example 3128 creds.txt" << Action::Refuse << kAuthFile << false;
    QTest::newRow("socks auth file") << "socks-proxy socks.corp.example 1080 /root/socks.txt"
                                     << Action::Refuse << kAuthFile << false;
    QTest::newRow("user-pass file") << "http-proxy-user-pass /etc/proxy-pass" << Action::Refuse << kAuthFile
                                    << false;

    // Arguments openvpn would take that the host does not.
    QTest::newRow("host with a space")
        << "http-proxy \"proxy corp\" 3128" << Action::Refuse << "is not a host name or address" << false;
    // A host that starts with a dash could be mistaken for an option, and it is no valid host name
    // in any case.
    QTest::newRow("host starting with a dash")
        << "http-proxy -proxy 3128" << Action::Refuse << "is not a host name or address" << false;
    QTest::newRow("host with a scope")
        << "socks-proxy fe80::1%eth0 1080" << Action::Refuse << "is not a host name or address" << false;
    QTest::newRow("host with a path")
        << "http-proxy proxy/../x 3128" << Action::Refuse << "is not a host name or address" << false;
    // This row and the next lie just outside the valid range of 1 to 65535, at 0 and at 65536.
    QTest::newRow("port zero") << "http-proxy proxy.corp.example 0" << Action::Refuse
                               << "is not a port number" << false;
    QTest::newRow("port too big") << "socks-proxy socks.corp.example 65536" << Action::Refuse
                                  << "is not a port number" << false;
    // A plain number conversion would read "+3128" as 3128, so the check has to look at the
    // characters and not just at the value.
    QTest::newRow("port with a sign")
        << "http-proxy proxy.corp.example +3128" << Action::Refuse << "is not a port number" << false;
    QTest::newRow("http without a port")
        << "http-proxy proxy.corp.example" << Action::Refuse << "it takes a host, a port" << false;
    QTest::newRow("unknown method") << "http-proxy proxy.corp.example 3128 stdin kerberos" << Action::Refuse
                                    << "\"kerberos\" is not one of" << false;
    // With "auto" the method follows from the proxy's challenge, so naming one as well is refused.
    QTest::newRow("auto with a method")
        << "http-proxy proxy.corp.example 3128 auto basic" << Action::Refuse << "takes no method" << false;
    QTest::newRow("version 2") << "http-proxy-option VERSION 2.0" << Action::Refuse << "VERSION is 1.0 or 1.1"
                               << false;
    // In the raw string the inner quote is escaped for the profile's splitter, so the word that
    // reaches the check is a"b, and its quote is what gets it refused.
    QTest::newRow("agent with a quote")
        << R"(http-proxy-option AGENT "a\"b")" << Action::Refuse << "AGENT takes one printable text" << false;
    // Name and value are well formed as a header; the refusal is for the name, since this header
    // would carry credentials inside the profile.
    QTest::newRow("sign-in header") << "http-proxy-option CUSTOM-HEADER Proxy-Authorization \"Basic eDp5\""
                                    << Action::Refuse << "carries a sign-in" << false;
    // The colon separates name and value in the header that is sent, so the name itself must not
    // hold one.
    QTest::newRow("header name with a colon")
        << "http-proxy-option CUSTOM-HEADER \"X-A:\" b" << Action::Refuse << "is not a header name" << false;
    // C++ puts a real tab between the quotes. Quoted, it stays a word of its own, so the value is
    // judged and not found missing.
    QTest::newRow("header value of tabs") << "http-proxy-option CUSTOM-HEADER X-A \"\t\"" << Action::Refuse
                                          << "a character a header may not" << false;
    QTest::newRow("unknown sub-option") << "http-proxy-option NTLM-DOMAIN corp" << Action::Refuse
                                        << "is not one of VERSION, AGENT, CUSTOM-HEADER" << false;
    QTest::newRow("management of the proxy")
        << "management-query-proxy" << Action::Refuse << "not on the host's allowlist" << false;
}

void TestOpenvpnProxyOptions::verdicts() {
    QFETCH(QString, line);
    QFETCH(Action, action);
    QFETCH(QString, written);
    QFETCH(bool, noted);
    // Refused rows have to split as well: the refusal under test must come from judgeDirective()
    // and not from a line that cannot be read.
    const std::optional<QStringList> words = splitProfileLine(line);
    QVERIFY(words);
    const DirectiveVerdict verdict = judgeDirective(*words);
    QCOMPARE(verdict.action, action);
    // A failed comparison prints the actual reason, which helps when its wording has changed.
    if (action == Action::Refuse) {
        QVERIFY2(verdict.reason.contains(written), qPrintable(verdict.reason));
        return;
    }
    if (action == Action::Keep)
        QCOMPARE(verdict.words.join(u'|'), written);
    QCOMPARE(!verdict.note.isEmpty(), noted);
}

// The proxy columns are filled in for refused rows too: the route names the proxies it found even
// when it also reports a problem.
void TestOpenvpnProxyOptions::route_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("problem"); // part of the refusal; empty: the profile goes through
    QTest::addColumn<QString>("http");    // "host:port" of the HTTP proxy asked about, or empty
    QTest::addColumn<QString>("socks");

    QTest::newRow("tcp through http") << "client\nproto tcp-client\nhttp-proxy pr.example 3128 stdin\n"
                                      << ""
                                      << "pr.example:3128"
                                      << "";
    // The profile gives no port, yet the route has to name 1080, the port openvpn would use.
    QTest::newRow("tcp through socks") << "client\nproto tcp\nsocks-proxy 10.0.0.9\n"
                                       << ""
                                       << ""
                                       << "10.0.0.9:1080";
    // With no proto line the transport is udp, and the message has to say that this is openvpn's
    // default and not something the profile wrote.
    QTest::newRow("openvpn's default is udp")
        << "client\nhttp-proxy pr.example 3128\n"
        << "TCP only, but the profile's proto is udp (openvpn's default)"
        << "pr.example:3128"
        << "";
    QTest::newRow("udp with socks") << "client\nproto udp\nsocks-proxy 10.0.0.9 1080 stdin\n"
                                    << "TCP only, but the profile's proto is udp"
                                    << ""
                                    << "10.0.0.9:1080";
    // The third argument of remote overrides the profile's proto for that remote, so "proto
    // tcp-client" does not help here.
    QTest::newRow("a remote's own udp") << "client\nproto tcp-client\nremote vpn.example 1194 udp\n"
                                           "http-proxy pr.example 3128\n"
                                        << "a remote names udp"
                                        << "pr.example:3128"
                                        << "";
    // The proxy stands outside the blocks and so applies to both. Each block names TCP in its own
    // way, one on the remote line and one with proto, and either is enough.
    QTest::newRow("blocks over tcp")
        << "client\nhttp-proxy pr.example 3128\n<connection>\nremote a.example 443 "
           "tcp-client\n</connection>\n<connection>\nremote b.example 443\nproto "
           "tcp\n</connection>\n"
        << ""
        << "pr.example:3128"
        << "";
    // The TCP of the first block does not carry over to the second, which names no protocol, falls
    // back to udp and has the proxy.
    QTest::newRow("a block left on udp")
        << "client\n<connection>\nremote a.example 443 tcp\n</connection>\n"
           "<connection>\nremote b.example 1194\nhttp-proxy pr.example 3128\n"
           "</connection>\n"
        << "TCP only, but the profile's proto is udp"
        << "pr.example:3128"
        << "";
    // Two blocks with different HTTP proxies are allowed, but the route holds one per kind:
    // one.example:3128 is kept and two.example:8080 is not.
    QTest::newRow("first proxy of a kind")
        << "client\nproto tcp\n<connection>\nremote a.example 443\n"
           "http-proxy one.example 3128\n</connection>\n<connection>\nremote "
           "b.example 443\nhttp-proxy two.example 8080\n</connection>\n"
        << ""
        << "one.example:3128"
        << "";
    // Outside any block both lines apply to the same connection, which can go through one proxy
    // only.
    QTest::newRow("http and socks for one connection")
        << "client\nproto tcp\nhttp-proxy pr.example 3128\nsocks-proxy 10.0.0.9\n"
        << "an HTTP or a SOCKS proxy for a connection, not both"
        << "pr.example:3128"
        << "10.0.0.9:1080";
    // The same pair is accepted when each block has one of the two, and then both columns are
    // filled.
    QTest::newRow("http and socks in blocks of their own")
        << "client\nproto tcp\n<connection>\nremote a.example 443\nhttp-proxy pr.example "
           "3128\n</connection>\n"
           "<connection>\nremote b.example 443\nsocks-proxy 10.0.0.9\n</connection>\n"
        << ""
        << "pr.example:3128"
        << "10.0.0.9:1080";
    // The rule about TCP applies only when there is a proxy, so plain udp gives no problem and no
    // route.
    QTest::newRow("no proxy, udp") << "client\nproto udp\n"
                                   << ""
                                   << ""
                                   << "";
}

// Read from the config the host would write: the profile rebuilt, plus the host's remote.
void TestOpenvpnProxyOptions::route() {
    QFETCH(QString, profile);
    QFETCH(QString, problem);
    QFETCH(QString, http);
    QFETCH(QString, socks);
    // Each profile has to pass the rebuild, so that a problem reported below comes from the route
    // and not from a refused directive.
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    // Blocks bring their own remotes; a profile without any gets one here. It names no protocol,
    // so it takes the profile's proto and cannot change the outcome of a row.
    const ProxyRoute route = readProxyRoute(
        rebuilt.config + (rebuilt.hasRemote ? QString() : QStringLiteral("remote vpn.example\n")));
    // The empty case needs its own branch: every text contains the empty string, so contains()
    // would pass whatever problem was reported.
    if (problem.isEmpty())
        QVERIFY2(route.problem.isEmpty(), qPrintable(route.problem));
    else
        QVERIFY2(route.problem.contains(problem), qPrintable(route.problem));
    // Gives "pr.example:3128" for a proxy that was found and a null string for none; QString
    // treats null and empty as equal, so the latter matches "" in the table.
    const auto named = [](const std::optional<ProxyQuestion> &question) {
        return question ? question->server + u':' + question->port : QString();
    };
    QCOMPARE(named(route.http), http);
    QCOMPARE(named(route.socks), socks);
    // The kind can be checked only where a proxy was found, as reading an empty optional is
    // undefined behaviour.
    if (route.http)
        QCOMPARE(route.http->kind, ProxyKind::Http);
    if (route.socks)
        QCOMPARE(route.socks->kind, ProxyKind::Socks);
}

// No event loop for windows is set up, so these tests run without a display; the moc output has to
// follow the class it describes.
QTEST_GUILESS_MAIN(TestOpenvpnProxyOptions)
#include "tst_openvpnProxyOptions.moc"
