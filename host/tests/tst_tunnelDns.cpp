// The tunnel's DNS on a real tunnel: the host in the lab's client namespace, the lab's server
// pushing a DNS server and a domain, dnsmasq answering on the server's end of the tunnel, and a
// stand-in for systemd-resolved on a private system bus that records what the host asks of it.
// Needs root, openvpn and dnsmasq.

#include "forwarderProcesses.h"
#include "labDnsServer.h"
#include "labHostFixture.h"
#include "privateBus.h"
#include "resolvedStandIn.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace {

const QString kDomain = QStringLiteral("corp.orbisgate.test");
const QString kIntranetName = QStringLiteral("intranet.corp.orbisgate.test");
const QString kIntranetAddress = QStringLiteral("10.232.0.80");
const QString kOutsideName = QStringLiteral("www.outside.test");
// A link of the local network in the stand-in's view, the DNS default route as DHCP leaves it.
constexpr int kLocalLink = 1000;
// How long the stand-in may take to see the calls the host makes as the tunnel comes up or
// goes down: a bound on waiting, not a measure.
constexpr int kCallsLimitMs = 10000;
// While this file is in the lab's folder, the server pushes a second domain to a client that
// connects: the client's openvpn sees other settings than before.
const QString kOtherDomainMarker = QStringLiteral("push-other-domain");
const QString kOtherDomain = QStringLiteral("other.orbisgate.test");

} // namespace

class TestTunnelDns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pushedDnsIsAppliedAndReverted();
    void profileDnsReachesTheLink_data();
    void profileDnsReachesTheLink();
    void restartKeepsTheDeviceAndItsDns();
    void restartWithNewSettingsMovesTheDnsToTheNewLink();
    void stoppedHostRevertsOnItsWayOut();
    void nextHostRevertsWhatACrashedOneLeft();
    void resolvconfWhereResolvedDoesNotRun();
    void noResolverSaysDnsWasNotApplied_data();
    void noResolverSaysDnsWasNotApplied();

private:
    void startHost(const QStringList &extra = {});
    QString connectTunnel(const QString &profileExtra = {}, QStringList *logs = nullptr);
    QString disconnectTunnel(QStringList *logs = nullptr);
    int tunnelIndex() const;
    void connectAndForgetCalls(int *index);
    void restartOpenvpn();
    QString intranetAnswer(QString *error) const {
        return LabDnsServer::query(m_lab->clientNamespace(),
                                   QString::fromLatin1(OpenvpnLab::kServerTunnelAddress), kIntranetName,
                                   error);
    }

    PrivateBus m_bus;
    std::unique_ptr<OpenvpnLab> m_lab;
    LabDnsServer m_dnsServer;
    std::unique_ptr<ResolvedStandIn> m_resolved;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

void TestTunnelDns::initTestCase() {
    // No skipping: each of these is part of what the test shows.
    const QString missing = OpenvpnLab::unavailableReason() + LabDnsServer::unavailableReason();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // The host finds the system bus here; ip netns exec keeps the environment.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
    m_lab = std::make_unique<OpenvpnLab>();
    const QString serverConfig =
        dnsPushWithSecondDomainOnMarker(*m_lab, kDomain, kOtherDomainMarker, kOtherDomain);
    QVERIFY2(!serverConfig.isEmpty(), "cannot write the lab server's client-connect script");
    m_lab->setExtraServerConfig(serverConfig);
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    QVERIFY2(m_dnsServer.start(m_lab->serverNamespace(),
                               QString::fromLatin1(OpenvpnLab::kServerTunnelAddress),
                               {kIntranetName + u',' + kIntranetAddress}, &error),
             qPrintable(error));
}

void TestTunnelDns::init() {
    m_resolved = std::make_unique<ResolvedStandIn>();
    QString error;
    QVERIFY2(m_resolved->start(m_bus.address(), &error), qPrintable(error));
    startHost();
}

void TestTunnelDns::startHost(const QStringList &extra) {
    m_client.reset();
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    if (!m_fixture)
        m_fixture = std::make_unique<HostFixture>();
    QVERIFY2(startHostInLab(*m_fixture, *m_lab, extra).isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the host");
}

void TestTunnelDns::cleanup() {
    // Whatever the checks below find, no forwarder outlives the test.
    const auto stopLeft = qScopeGuard([this] {
        if (m_lab)
            stopLeftForwarders(forwarderProcesses(m_lab->clientNamespace()));
    });
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
    if (m_fixture)
        QVERIFY(!QFile::exists(QDir(labRuntimeDirectory(*m_fixture)).filePath("dns.record")));
    if (m_lab)
        QCOMPARE(forwarderProcesses(m_lab->clientNamespace()), QList<int>{});
    m_fixture.reset();
    m_resolved.reset();
}

// Connects with the lab's profile and these lines added; what went wrong, or empty. The log
// lines on the way up go to logs.
QString TestTunnelDns::connectTunnel(const QString &profileExtra, QStringList *logs) {
    return connectLabTunnel(*m_client, *m_lab, profileExtra, logs);
}

QString TestTunnelDns::disconnectTunnel(QStringList *logs) {
    return disconnectLabTunnel(*m_client, logs);
}

// The interface index of the tunnel's device in the client namespace, or 0.
int TestTunnelDns::tunnelIndex() const {
    QString output;
    if (m_lab->runInClient({"ip", "-o", "link", "show", "dev", "orbisgate0"}, 5000, &output) != 0)
        return 0;
    static const QRegularExpression index(QStringLiteral("^([0-9]+): orbisgate0"));
    return index.match(output).captured(1).toInt();
}

// The pushed server and domain reach resolved for the tunnel's link, as a split tunnel (no
// default route), and a name of the domain resolves through the tunnel while it is up.
void TestTunnelDns::pushedDnsIsAppliedAndReverted() {
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const int index = tunnelIndex();
    QVERIFY(index > 0);
    const QStringList applied{QStringLiteral("SetLinkDNS %1 10.232.0.1").arg(index),
                              QStringLiteral("SetLinkDomains %1 %2").arg(index).arg(kDomain),
                              QStringLiteral("SetLinkDefaultRoute %1 false").arg(index)};
    QCOMPARE(m_resolved->calls(), applied);
    QVERIFY2(
        logs.contains(
            QStringLiteral("DNS: 10.232.0.1 for %1 on orbisgate0 through systemd-resolved").arg(kDomain)),
        qPrintable(logs.join(u'\n')));
    QString error;
    QCOMPARE(intranetAnswer(&error), kIntranetAddress);

    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QCOMPARE(m_resolved->calls(), applied + QStringList{QStringLiteral("RevertLink %1").arg(index)});
    QVERIFY2(logs.contains(QStringLiteral("DNS: reverted systemd-resolved link %1").arg(index)),
             qPrintable(logs.join(u'\n')));
    QVERIFY2(intranetAnswer(&error).isEmpty(), "the name still resolved with the tunnel down");
}

// What the profile says about DNS and the gateway reaches the link the same way as a push: the
// "dns" directive's resolve-domains only route, and a tunnel that takes the default gateway is
// the DNS default route.
void TestTunnelDns::profileDnsReachesTheLink_data() {
    QTest::addColumn<QString>("profileExtra");
    QTest::addColumn<QString>("servers");
    QTest::addColumn<QString>("domains");
    QTest::addColumn<QString>("defaultRoute");
    QTest::addColumn<bool>("otherNamesThroughTheTunnel");
    QTest::newRow("dns directive with a routing domain")
        << "dns server 1 address 10.232.0.1\ndns server 1 resolve-domains corp.orbisgate.test\n"
        << "10.232.0.1"
        << "~corp.orbisgate.test"
        << "false" << false;
    QTest::newRow("dns directive with search and routing domains")
        << "dns server 1 address 10.232.0.1\ndns server 1 resolve-domains lab.test\n"
           "dns search-domains corp.orbisgate.test\n"
        << "10.232.0.1"
        << "corp.orbisgate.test ~lab.test"
        << "false" << false;
    // The root domain keeps every other name off the local network's default route.
    QTest::newRow("default gateway") << "redirect-gateway def1\n"
                                     << "10.232.0.1" << kDomain + QStringLiteral(" ~.") << "true" << true;
    QTest::newRow("dns directive and the default gateway")
        << "dns server 1 address 10.232.0.1\ndns server 1 resolve-domains corp.orbisgate.test\n"
           "redirect-gateway def1\n"
        << "10.232.0.1"
        << "~corp.orbisgate.test ~."
        << "true" << true;
}

void TestTunnelDns::profileDnsReachesTheLink() {
    QFETCH(QString, profileExtra);
    QFETCH(QString, servers);
    QFETCH(QString, domains);
    QFETCH(QString, defaultRoute);
    QFETCH(bool, otherNamesThroughTheTunnel);
    m_resolved->addLocalLink(kLocalLink, QStringLiteral("192.168.1.1"));
    // openvpn redirects the gateway only where there is one to replace.
    QCOMPARE(m_lab->runInClient({"ip", "route", "replace", "default", "via", OpenvpnLab::kServerAddress}), 0);
    const auto removeRoute = qScopeGuard([this] { m_lab->runInClient({"ip", "route", "del", "default"}); });
    const QString problem = connectTunnel(profileExtra);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const int index = tunnelIndex();
    QVERIFY(index > 0);
    QCOMPARE(m_resolved->calls(),
             (QStringList{QStringLiteral("SetLinkDNS %1 %2").arg(index).arg(servers),
                          QStringLiteral("SetLinkDomains %1 %2").arg(index).arg(domains),
                          QStringLiteral("SetLinkDefaultRoute %1 %2").arg(index).arg(defaultRoute)}));
    QCOMPARE(m_resolved->linksAsked(kIntranetName), QList<int>{index});
    QCOMPARE(m_resolved->linksAsked(kOutsideName),
             QList<int>{otherNamesThroughTheTunnel ? index : kLocalLink});
    QString error;
    QCOMPARE(intranetAnswer(&error), kIntranetAddress);
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
    QCOMPARE(m_resolved->calls().constLast(), QStringLiteral("RevertLink %1").arg(index));
}

// Connects, waits for the DNS calls of the way up and forgets them; the tunnel's device's index
// goes to index.
void TestTunnelDns::connectAndForgetCalls(int *index) {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    *index = tunnelIndex();
    QTRY_COMPARE_WITH_TIMEOUT(m_resolved->calls().size(), 3, kCallsLimitMs);
    m_resolved->clearCalls();
}

// A restart of openvpn's own, as after ping-restart: SIGUSR1 by the PID of the host's openvpn.
void TestTunnelDns::restartOpenvpn() {
    const QList<int> pids = OpenvpnLab::openvpnProcesses(labRuntimeDirectory(*m_fixture));
    QCOMPARE(pids.size(), 1);
    QCOMPARE(::kill(pids.constFirst(), SIGUSR1), 0);
}

// openvpn's own restart (SIGUSR1, as after ping-restart or the host's reconnect) keeps the
// device: it says nothing of the device going down or up, and the host keeps the link's DNS
// and its record of it all along, so names of the domain resolve once the tunnel is back.
void TestTunnelDns::restartKeepsTheDeviceAndItsDns() {
    int before = 0;
    connectAndForgetCalls(&before);
    QVERIFY(before > 0);
    const QString record = QDir(labRuntimeDirectory(*m_fixture)).filePath("dns.record");
    QVERIFY(QFile::exists(record));
    restartOpenvpn();
    QVERIFY(!QTest::currentTestFailed());
    const AwaitedEvents restarting = eventsUntilStatus(*m_client, "reasserting", kTunnelUpLimitMs);
    QVERIFY2(restarting.arrived(), restarting.failure());
    QCOMPARE(tunnelIndex(), before);
    QVERIFY(QFile::exists(record));
    const AwaitedEvents back = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(back.arrived(), back.failure());
    QCOMPARE(statusesOf(back.events), QStringList{"connected"});
    QCOMPARE(tunnelIndex(), before);
    QCOMPARE(m_resolved->calls(), QStringList());
    QVERIFY(QFile::exists(record));
    QString error;
    QCOMPARE(intranetAnswer(&error), kIntranetAddress);
    QStringList logs;
    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QCOMPARE(m_resolved->calls(), QStringList{QStringLiteral("RevertLink %1").arg(before)});
}

// A restart that brings other settings from the server makes openvpn rebuild the device,
// saying so: the old link's DNS is reverted and the new link gets the new settings, before the
// tunnel counts as connected again.
void TestTunnelDns::restartWithNewSettingsMovesTheDnsToTheNewLink() {
    int before = 0;
    connectAndForgetCalls(&before);
    QVERIFY(before > 0);
    QFile marker(m_lab->directory() + u'/' + kOtherDomainMarker);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    const auto removeMarker = qScopeGuard([&marker] { marker.remove(); });
    restartOpenvpn();
    QVERIFY(!QTest::currentTestFailed());
    const AwaitedEvents back = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(back.arrived(), back.failure());
    QCOMPARE(statusesOf(back.events), (QStringList{"reasserting", "connected"}));
    const int after = tunnelIndex();
    QVERIFY(after > 0 && after != before);
    QCOMPARE(m_resolved->calls(),
             (QStringList{QStringLiteral("RevertLink %1").arg(before),
                          QStringLiteral("SetLinkDNS %1 10.232.0.1").arg(after),
                          QStringLiteral("SetLinkDomains %1 %2 %3").arg(after).arg(kDomain, kOtherDomain),
                          QStringLiteral("SetLinkDefaultRoute %1 false").arg(after)}));
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
}

void TestTunnelDns::stoppedHostRevertsOnItsWayOut() {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const int index = tunnelIndex();
    QVERIFY(index > 0);
    QCOMPARE(m_fixture->host().stop(), 0);
    QCOMPARE(m_resolved->calls().constLast(), QStringLiteral("RevertLink %1").arg(index));
    QCOMPARE(m_resolved->calls().size(), 4);
}

// A host killed while its DNS is applied cannot revert it; the next one does, at its start.
void TestTunnelDns::nextHostRevertsWhatACrashedOneLeft() {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const int index = tunnelIndex();
    QVERIFY(index > 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_resolved->calls().size(), 3, kCallsLimitMs);
    m_fixture->host().sendSignal(SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->host().isRunning(), kTunnelDownLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(OpenvpnLab::openvpnProcesses(labRuntimeDirectory(*m_fixture)).isEmpty(),
                             kTunnelDownLimitMs);
    QCOMPARE(m_resolved->calls().size(), 3); // nothing reverted it
    m_resolved->clearCalls();

    startHost();
    QCOMPARE(m_resolved->calls(), QStringList{QStringLiteral("RevertLink %1").arg(index)});
    QVERIFY2(
        m_fixture->host().log().contains(QStringLiteral("DNS: reverted systemd-resolved link %1").arg(index)),
        qPrintable(m_fixture->host().log()));
    m_resolved->clearCalls();
    const QString again = connectTunnel();
    QVERIFY2(again.isEmpty(), qPrintable(again));
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
}

// Without resolved on the bus (and no NetworkManager) the host starts its forwarder and hands
// resolvconf a record on stdin that names only the forwarder, and deletes it after. A script in
// resolvconf's place writes down what it was given.
void TestTunnelDns::resolvconfWhereResolvedDoesNotRun() {
    m_resolved.reset();
    const QString written = m_fixture->directory() + QStringLiteral("/resolvconf-calls");
    const QString program = m_fixture->directory() + QStringLiteral("/resolvconf");
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf 'args: %s\\n' \"$*\" >> '%1'\ncat >> '%1'\n")
                     .arg(written)
                     .toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString resolvConf = m_fixture->directory() + QStringLiteral("/resolv.conf");
    QFile local(resolvConf);
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("nameserver 10.231.0.1\n");
    local.close();
    startHost({"--resolvconf", program, "--resolv-conf", resolvConf});

    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(logs.contains(
                 QStringLiteral("DNS: 10.232.0.1 for %1 on orbisgate0 through resolvconf (a forwarder on "
                                "127.79.71.53, other names to 10.231.0.1, record lo.orbisgate)")
                     .arg(kDomain)),
             qPrintable(logs.join(u'\n')));
    QFile calls(written);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QCOMPARE(calls.readAll(), QByteArray("args: -a lo.orbisgate\nnameserver 127.79.71.53\nsearch ") +
                                  kDomain.toLatin1() + '\n');
    calls.close();
    QCOMPARE(forwarderProcesses(m_lab->clientNamespace()).size(), 1);
    QString error;
    QCOMPARE(
        LabDnsServer::query(m_lab->clientNamespace(), QStringLiteral("127.79.71.53"), kIntranetName, &error),
        kIntranetAddress);
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QVERIFY2(calls.readAll().endsWith("\nargs: -d lo.orbisgate\n"), "the record was not deleted");
}

// Neither resolved nor NetworkManager nor resolvconf: the tunnel still comes up, and the log
// says plainly that its DNS was not applied and what is missing.
void TestTunnelDns::noResolverSaysDnsWasNotApplied_data() {
    QTest::addColumn<bool>("busThere");
    QTest::addColumn<QString>("noNetworkManager");
    QTest::newRow("a system bus without resolved") << true << "NetworkManager is not running";
    QTest::newRow("no system bus at all") << false << "no system bus";
}

void TestTunnelDns::noResolverSaysDnsWasNotApplied() {
    QFETCH(bool, busThere);
    QFETCH(QString, noNetworkManager);
    m_resolved.reset();
    const QString missing = m_fixture->directory() + QStringLiteral("/no-resolvconf");
    if (!busThere)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(m_fixture->directory()) + "/no-bus");
    startHost({"--resolvconf", missing});
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus.address().toUtf8());
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(
        logs.filter(QStringLiteral("DNS: not applied: systemd-resolved is not running, %1, and %2 is not "
                                   "installed, so names in the tunnel's domains will not resolve through it")
                        .arg(noNetworkManager, missing))
                .size() == 1,
        qPrintable(logs.join(u'\n')));
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
}

QTEST_GUILESS_MAIN(TestTunnelDns)
#include "tst_tunnelDns.moc"
