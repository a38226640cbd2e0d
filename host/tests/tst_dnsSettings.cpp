// The tunnel's DNS as openvpn reports it on the management socket (--management-up-down):
// the report read line by line, and its environment read into servers, domains and the
// default route. The environments are the ones openvpn 2.6 sent in the lab, and hostile ones.

#include "dns/dnsSettings.h"
#include "dns/resolvconfRecord.h"
#include "dns/upDownReader.h"

#include <QTest>

namespace {

// An UP report with these variables, in the order given, as openvpn writes it.
QStringList upReport(const QStringList &variables) {
    // The head and END lines frame the variables. The reader hands out an event at END, so a
    // report built here is a complete one.
    QStringList lines{QStringLiteral(">UPDOWN:UP")};
    for (const QString &variable : variables)
        lines << QStringLiteral(">UPDOWN:ENV,") + variable;
    lines << QStringLiteral(">UPDOWN:ENV,END");
    return lines;
}

// Uses a fresh reader for each report, so nothing carries over between rows. When several reports
// finish, the last one is returned; when none does, the result is empty.
std::optional<UpDownEvent> readReport(const QStringList &lines) {
    UpDownReader reader;
    std::optional<UpDownEvent> event;
    for (const QString &line : lines) {
        if (std::optional<UpDownEvent> finished = reader.take(line))
            event = finished;
    }
    return event;
}

// Compares addresses in Qt's normal form, so FD00::0053 is expected as "fd00::53".
QStringList addressTexts(const QList<QHostAddress> &addresses) {
    QStringList texts;
    for (const QHostAddress &address : addresses)
        texts << address.toString();
    return texts;
}

QStringList numbered(const QString &pattern, int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << pattern.arg(i);
    return lines;
}

} // namespace

// readsReports checks the framing of a report alone, readsSettings takes a whole report through
// the reader and then the parser, and the last test goes from the parser to resolvconf's text.
class TestDnsSettings : public QObject {
    Q_OBJECT
private slots:
    void readsSettings_data();
    void readsSettings();
    void readsReports_data();
    void readsReports();
    void resolvconfRecordHoldsOnlyItsLines();
};

// Each row fills the six columns in this order: the report's variables, then the servers, search
// domains, routing domains, default route and dropped lines expected from them.
void TestDnsSettings::readsSettings_data() {
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QStringList>("search");
    QTest::addColumn<QStringList>("routing");
    QTest::addColumn<bool>("defaultRoute");
    QTest::addColumn<QStringList>("dropped"); // a part of each line that must be among the dropped, in order

    // What openvpn 2.6.14 sent for pushed dhcp-options: highest number first.
    QTest::newRow("pushed dhcp-options")
        << QStringList{"redirect_gateway=0",
                       "dev=orbisgate0",
                       "foreign_option_5=dhcp-option DNS6 fd00::53",
                       "foreign_option_4=dhcp-option ADAPTER_DOMAIN_SUFFIX adapter.orbisgate.test",
                       "foreign_option_3=dhcp-option DOMAIN-SEARCH search.orbisgate.test",
                       "foreign_option_2=dhcp-option DOMAIN corp.orbisgate.test",
                       "foreign_option_1=dhcp-option DNS 10.232.0.1",
                       "common_name=srv"}
        << QStringList{"10.232.0.1", "fd00::53"}
        << QStringList{"corp.orbisgate.test", "search.orbisgate.test", "adapter.orbisgate.test"}
        << QStringList{} << false << QStringList{};
    // What it sent for the "dns" directive with redirect-gateway def1: the dhcp-options it derives
    // are left aside, resolve-domains only route, a server on another port cannot be applied.
    QTest::newRow("dns directive, default gateway")
        << QStringList{"redirect_gateway=1",
                       "foreign_option_5=dhcp-option DOMAIN-SEARCH other.test",
                       "foreign_option_4=dhcp-option DOMAIN-SEARCH search.orbisgate.test",
                       "foreign_option_3=dhcp-option DNS 10.232.0.9",
                       "foreign_option_2=dhcp-option DNS6 fd00::53",
                       "foreign_option_1=dhcp-option DNS 10.232.0.1",
                       "dns_server_2_address_1=10.232.0.9",
                       "dns_server_1_resolve_domain_2=lab.orbisgate.test",
                       "dns_server_1_resolve_domain_1=corp.orbisgate.test",
                       "dns_server_1_port_2=5353",
                       "dns_server_1_address_2=fd00::53",
                       "dns_server_1_address_1=10.232.0.1",
                       "dns_search_domain_2=other.test",
                       "dns_search_domain_1=search.orbisgate.test"}
        << QStringList{"10.232.0.1", "10.232.0.9"} << QStringList{"search.orbisgate.test", "other.test"}
        << QStringList{"corp.orbisgate.test", "lab.orbisgate.test"} << true
        << QStringList{"dns server 1 address \"fd00::53\": port \"5353\""};
    // An explicit port 53 is the ordinary DNS port, so the server is kept. Its resolve domain goes
    // to the routing list, in lower case and without the final dot, and the search list stays
    // empty.
    QTest::newRow("dns directive on port 53 and a server given by routing domains only")
        << QStringList{"dns_server_1_address_1=10.232.0.1", "dns_server_1_port_1=53",
                       "dns_server_1_resolve_domain_1=Corp.Orbisgate.Test."}
        << QStringList{"10.232.0.1"} << QStringList{} << QStringList{"corp.orbisgate.test"} << false
        << QStringList{};
    // The default route needs both redirect_gateway and a server: with no server to ask, sending
    // every lookup to the tunnel would leave names unresolved.
    QTest::newRow("default gateway without a server is no DNS default route")
        << QStringList{"redirect_gateway=1", "foreign_option_1=dhcp-option DOMAIN corp.orbisgate.test"}
        << QStringList{} << QStringList{"corp.orbisgate.test"} << QStringList{} << false << QStringList{};
    // Sorted as text, option 10 would come before option 2 and its server would be asked first.
    QTest::newRow("numbered order, not text order")
        << QStringList{"foreign_option_10=dhcp-option DNS 10.0.0.10",
                       "foreign_option_9=dhcp-option DNS 10.0.0.9",
                       "foreign_option_2=dhcp-option DNS 10.0.0.2"}
        << QStringList{"10.0.0.2", "10.0.0.9", "10.0.0.10"} << QStringList{} << QStringList{} << false
        << QStringList{};
    // Names are compared after lowering the case and removing the final dot, so options 1 and 2
    // are one domain. A repeat is left out quietly and adds no dropped line.
    QTest::newRow("duplicates and case count once")
        << QStringList{"foreign_option_1=dhcp-option DOMAIN Corp.Orbisgate.Test.",
                       "foreign_option_2=dhcp-option DOMAIN-SEARCH corp.orbisgate.test",
                       "foreign_option_3=dhcp-option DNS 10.232.0.1",
                       "foreign_option_4=dhcp-option DNS 10.232.0.1",
                       "foreign_option_5=dhcp-option DNS6 FD00::0053"}
        << QStringList{"10.232.0.1", "fd00::53"} << QStringList{"corp.orbisgate.test"} << QStringList{}
        << false << QStringList{};
    // An option counts only with a number from 1 up in its name, which leaves out foreign_option_x
    // and foreign_option_0. All of these are passed over without a dropped line, since they are
    // not faulty DNS values.
    QTest::newRow("other dhcp-options and foreign options are not DNS")
        << QStringList{"foreign_option_1=dhcp-option NTP 10.0.0.1",
                       "foreign_option_2=dhcp-option WINS 10.0.0.2",
                       "foreign_option_3=dhcp-option DISABLE-NBT",
                       "foreign_option_4=route 10.9.0.0",
                       "foreign_option_x=dhcp-option DNS 10.0.0.3",
                       "foreign_option_0=dhcp-option DNS 10.0.0.4",
                       "foreign_option_5=dhcp-option DNS 10.0.0.5"}
        << QStringList{"10.0.0.5"} << QStringList{} << QStringList{} << false << QStringList{};
    QTest::newRow("hostile servers") << QStringList{"foreign_option_1=dhcp-option DNS 10.232.0.1;reboot",
                                                    "foreign_option_2=dhcp-option DNS 127.0.0.53",
                                                    "foreign_option_3=dhcp-option DNS 0.0.0.0",
                                                    "foreign_option_4=dhcp-option DNS 224.0.0.251",
                                                    "foreign_option_5=dhcp-option DNS6 fe80::1%eth0",
                                                    "foreign_option_6=dhcp-option DNS 10.1",
                                                    "foreign_option_7=dhcp-option DNS 010.001.001.001",
                                                    "foreign_option_8=dhcp-option DNS6 ::1",
                                                    "foreign_option_9=dhcp-option DNS corp.orbisgate.test",
                                                    "foreign_option_10=dhcp-option DNS 10.0.0.1 10.0.0.2",
                                                    "foreign_option_11=dhcp-option DNS 255.255.255.255"}
                                     << QStringList{} << QStringList{} << QStringList{} << false
                                     << QStringList{"\"10.232.0.1;reboot\": not a DNS server address",
                                                    "\"127.0.0.53\"",
                                                    "\"0.0.0.0\"",
                                                    "\"224.0.0.251\"",
                                                    "\"fe80::1%eth0\"",
                                                    "\"10.1\"",
                                                    "\"010.001.001.001\"",
                                                    "\"::1\"",
                                                    "\"corp.orbisgate.test\"",
                                                    "dhcp-option DNS: not one value but 2",
                                                    "\"255.255.255.255\""};
    // Options 3 and 9 sit on either side of DNS's limit of 63 characters for a label: 64 letters
    // are refused, 63 are kept. Option 7 has short labels but 90 of them, 350 characters in all,
    // past the limit for a whole name, and its line is cut off with "...". The escape character of
    // option 5 is shown as "?". dns_search_domain has no number, so it is ignored and does not
    // push the dhcp-options aside.
    QTest::newRow("hostile domains")
        << QStringList{"foreign_option_1=dhcp-option DOMAIN -corp.test",
                       "foreign_option_2=dhcp-option DOMAIN corp..test",
                       "foreign_option_3=dhcp-option DOMAIN " + QString(64, u'a') + ".test",
                       "foreign_option_4=dhcp-option DOMAIN .",
                       "foreign_option_5=dhcp-option DOMAIN corp.test\x1b[2J",
                       "foreign_option_6=dhcp-option DOMAIN-SEARCH ~corp.test",
                       "foreign_option_7=dhcp-option DOMAIN " + numbered("a%1", 90).join(u'.'),
                       "foreign_option_8=dhcp-option ADAPTER_DOMAIN_SUFFIX bücher.test",
                       "dns_search_domain=x.test",
                       "foreign_option_9=dhcp-option DOMAIN " + QString(63, u'b') + ".test"}
        << QStringList{} << QStringList{QString(63, u'b') + ".test"} << QStringList{} << false
        << QStringList{"\"-corp.test\": not a domain name",
                       "\"corp..test\"",
                       "\"aaaa",
                       "\".\"",
                       "\"corp.test?[2J\"",
                       "\"~corp.test\"",
                       "...\"",
                       "\"bücher.test\""};
    // A value that is not a number leaves the default route off and is reported, while the server
    // beside it still counts.
    QTest::newRow("bad redirect_gateway")
        << QStringList{"redirect_gateway=yes", "foreign_option_1=dhcp-option DNS 10.232.0.1"}
        << QStringList{"10.232.0.1"} << QStringList{} << QStringList{} << false
        << QStringList{"redirect_gateway \"yes\": not a number"};
    // The dns_ variables push the dhcp-options aside, so the 17 servers at 10.0.0.x appear neither
    // in the result nor among the dropped. Of the others, the first 16 servers and 32 domains
    // stay, and the one past each limit is reported, the server first.
    QTest::newRow("past the count limits")
        << numbered("foreign_option_%1=dhcp-option DNS 10.0.0.%1", 17) +
               numbered("dns_search_domain_%1=d%1.test", 33) +
               numbered("dns_server_1_address_%1=10.0.1.%1", 17)
        << numbered("10.0.1.%1", 16) << numbered("d%1.test", 32) << QStringList{} << false
        << QStringList{"\"10.0.1.17\": more than 16 servers", "\"d33.test\": more than 32 domains"};
}

// Runs each row through both stages, so the environment has the form the reader really hands on.
void TestDnsSettings::readsSettings() {
    QFETCH(QStringList, variables);
    QFETCH(QStringList, servers);
    QFETCH(QStringList, search);
    QFETCH(QStringList, routing);
    QFETCH(bool, defaultRoute);
    QFETCH(QStringList, dropped);

    const std::optional<UpDownEvent> event = readReport(upReport(variables));
    QVERIFY(event && event->up);
    // The reader must have passed every variable on. Otherwise a hostile value could be stopped
    // there and the parser's own checks would go untested.
    QCOMPARE(event->dropped, 0);
    const ParsedDns parsed = dnsSettingsFromEnvironment(event->environment);
    QCOMPARE(addressTexts(parsed.settings.servers), servers);
    QCOMPARE(parsed.settings.searchDomains, search);
    QCOMPARE(parsed.settings.routingDomains, routing);
    QCOMPARE(parsed.settings.defaultRoute, defaultRoute);
    // Comparing the sizes first keeps the indexes below in range, and it also catches a dropped
    // line that nobody expected.
    QVERIFY2(parsed.dropped.size() == dropped.size(), qPrintable(parsed.dropped.join(u'\n')));
    for (qsizetype i = 0; i < dropped.size(); ++i) {
        QVERIFY2(parsed.dropped.at(i).contains(dropped.at(i)), qPrintable(parsed.dropped.at(i)));
        // The server's text goes to the log: bounded and on one line.
        QVERIFY(parsed.dropped.at(i).size() < 200);
        // Control characters from the server must not reach a terminal through the log, such as
        // the escape sequence in the hostile domains row.
        for (const QChar c : parsed.dropped.at(i))
            QVERIFY2(c.isPrint(), qPrintable(parsed.dropped.at(i)));
    }
}

// Where complete is false there is no event, so the row's up, names and dropped values are not
// compared.
void TestDnsSettings::readsReports_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("dropped");

    QTest::newRow("down report") << QStringList{">UPDOWN:DOWN", ">UPDOWN:ENV,dev=orbisgate0",
                                                ">UPDOWN:ENV,END"}
                                 << true << false << QStringList{"dev"} << 0;
    // The name ends at the first "=": cut at the last one, "x=a=b,c" would give the name "x=a". An
    // empty value is valid and its variable is kept.
    QTest::newRow("values keep their = and commas")
        << upReport({"foreign_option_1=dhcp-option DNS 10.0.0.1", "x=a=b,c", "empty="}) << true << true
        << QStringList{"foreign_option_1", "x", "empty"} << 0;
    // A report counts only once END has come, so a connection that breaks off in the middle leaves
    // no half-read environment.
    QTest::newRow("no END, no report")
        << QStringList{">UPDOWN:UP", ">UPDOWN:ENV,dev=orbisgate0"} << false << true << QStringList{} << 0;
    // Only dev lies between a head line and its END. The last END matters too: readReport returns
    // the latest event, so an END that finished a report nobody began would replace the right one
    // with an empty one.
    QTest::newRow("variables outside a report are ignored")
        << QStringList{">UPDOWN:ENV,stray=1", ">UPDOWN:ENV,END",    ">UPDOWN:UP",     ">UPDOWN:ENV,dev=x",
                       ">UPDOWN:ENV,END",     ">UPDOWN:ENV,late=1", ">UPDOWN:ENV,END"}
        << true << true << QStringList{"dev"} << 0;
    // The second head line starts afresh: first is forgotten, and the event is a down report
    // holding second alone.
    QTest::newRow("a new report drops an unfinished one")
        << QStringList{">UPDOWN:UP", ">UPDOWN:ENV,first=1", ">UPDOWN:DOWN", ">UPDOWN:ENV,second=2",
                       ">UPDOWN:ENV,END"}
        << true << false << QStringList{"second"} << 0;
    // Six are refused: no "=", an empty name, a leading digit, a hyphen, a name of 65 characters
    // and a value of 1025. The seventh, with a value of exactly 1024, is kept.
    QTest::newRow("malformed variables are counted, not kept")
        << upReport({"no-equals", "=novalue", "1digit=x", "bad-name=x", QString(65, u'n') + "=x",
                     "long=" + QString(1025, u'v'), "good=" + QString(1024, u'v')})
        << true << true << QStringList{"good"} << 6;
    // The first 256 of the 260 variables are kept in order, and the other 4 are only counted.
    QTest::newRow("past the variable limit")
        << upReport(numbered("v%1=x", 260)) << true << true << numbered("v%1", 256) << 4;
    // UPX begins like UP but is another word. It must open no report, and so the END after it
    // finishes none.
    QTest::newRow("unknown kinds of the report")
        << QStringList{">UPDOWN:UPX", ">UPDOWN:ENV,x=1", ">UPDOWN:ENV,END"} << false << true << QStringList{}
        << 0;
}

void TestDnsSettings::readsReports() {
    QFETCH(QStringList, lines);
    QFETCH(bool, complete);
    QFETCH(bool, up);
    QFETCH(QStringList, names);
    QFETCH(int, dropped);

    const std::optional<UpDownEvent> event = readReport(lines);
    QCOMPARE(event.has_value(), complete);
    // Without an event there is nothing more to compare, and the lines below would read an empty
    // optional.
    if (!complete)
        return;
    QCOMPARE(event->up, up);
    // Collected in the environment's order, so the comparison checks the order of arrival as well.
    QStringList seen;
    for (const auto &[name, value] : event->environment)
        seen << name;
    QCOMPARE(seen, names);
    QCOMPARE(event->dropped, dropped);
}

// resolvconf reads its record from stdin: one line per server and one search line, and nothing
// from the server's text can start a line of its own.
void TestDnsSettings::resolvconfRecordHoldsOnlyItsLines() {
    // Goes straight to the parser, because a value with a line break could never come through the
    // reader as one line. Option 3 tries to add an "options" line of its own to resolvconf's
    // input.
    const ParsedDns parsed = dnsSettingsFromEnvironment(
        {{"foreign_option_1", "dhcp-option DNS 10.232.0.1"},
         {"foreign_option_2", "dhcp-option DNS6 fd00::53"},
         {"foreign_option_3", "dhcp-option DOMAIN corp.orbisgate.test\noptions ndots:15"},
         {"foreign_option_4", "dhcp-option DOMAIN-SEARCH corp.orbisgate.test"},
         {"dev", "orbisgate0"}});
    // The exact bytes are compared, so any further line, a repeated domain or a missing final line
    // break would fail.
    QCOMPARE(resolvconf::recordText(parsed.settings.servers, parsed.settings.searchDomains),
             QByteArray("nameserver 10.232.0.1\nnameserver fd00::53\nsearch corp.orbisgate.test\n"));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestDnsSettings)
#include "tst_dnsSettings.moc"
