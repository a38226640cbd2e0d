// The tunnel's DNS where systemd-resolved does not run, on a real tunnel: the host in the lab's
// client namespace starts its forwarder (real dnsmasq) and points the system's resolver at it
// through a stand-in for NetworkManager on a private system bus, or through a script in
// resolvconf's place. Two lab DNS servers answer: one on the server's end of the tunnel, one on
// the lab's local network as its resolver; each counts the questions it was asked. Needs root,
// openvpn and dnsmasq.

#include "forwarderProcesses.h"
#include "labDnsServer.h"
#include "labHostFixture.h"
#include "networkManagerStandIn.h"
#include "privateBus.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace {

const QString kDomain = QStringLiteral("corp.orbisgate.test");
const QString kIntranetName = QStringLiteral("intranet.corp.orbisgate.test");
const QString kOutsideName = QStringLiteral("www.outside.test");
const QString kForwarder = QStringLiteral("127.79.71.53");
const QString kLocalResolver = QString::fromLatin1(OpenvpnLab::kServerAddress);
// The local network's resolv.conf: its resolver, its search domain and, as after a host that
// pointed it at the forwarder, the forwarder's own address, which must not become its upstream.
const QByteArray kResolvConf =
    "# the local network's\nsearch office.test\nnameserver 127.79.71.53\nnameserver " +
    QByteArray(OpenvpnLab::kServerAddress) + "\n";
// NetworkManager's global DNS before the host came, which it must put back.
const QVariantMap kPreviousGlobalDns{
    {QStringLiteral("searches"), QStringList{QStringLiteral("previous.test")}}};
const QString kForwarderGlobalDns = QStringLiteral("searches=corp.orbisgate.test,office.test *=127.79.71.53");
// With this file in the lab's directory, the server's client-connect pushes a second domain: a
// reconnect then brings new settings, so openvpn rebuilds the device (DOWN, then UP).
const QString kOtherDomainMarker = QStringLiteral("push-other-domain");
const QString kOtherDomain = QStringLiteral("other.orbisgate.test");

} // namespace

class TestTunnelDnsForwarder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void namesGoWhereTheTunnelSays_data();
    void namesGoWhereTheTunnelSays();
    void reconnectKeepsTheLocalResolvers();
    void forwarderThatStopsIsReported();
    void resolvconfWhereNetworkManagerDoesNotTakeIt_data();
    void resolvconfWhereNetworkManagerDoesNotTakeIt();
    void nextHostTakesBackWhatACrashedOneLeft_data();
    void nextHostTakesBackWhatACrashedOneLeft();
    void noForwarderSaysDnsWasNotApplied();
    void forgottenGlobalDnsOfTheForwarderIsCleared_data();
    void forgottenGlobalDnsOfTheForwarderIsCleared();

private:
    void startHost(const QStringList &extra = {});
    QString connectTunnel(const QString &profileExtra, QStringList *logs);
    QString disconnectTunnel(QStringList *logs = nullptr);
    QString writeResolvconfScript();
    QByteArray resolvconfCalls() const;
    QString askForwarder(const QString &name) const {
        QString error;
        const QString answer = LabDnsServer::query(m_lab->clientNamespace(), kForwarder, name, &error);
        return answer.isEmpty() ? QStringLiteral("no answer: ") + error : answer;
    }

    PrivateBus m_bus;
    std::unique_ptr<OpenvpnLab> m_lab;
    LabDnsServer m_tunnelServer;
    LabDnsServer m_localServer;
    std::unique_ptr<NetworkManagerStandIn> m_networkManager;
    std::unique_ptr<HostFixture> m_fixture;
    bool m_hostStarted = false;
    QVariantMap m_globalDnsAtTheEnd; // what NetworkManager must hold when a test is over
    std::unique_ptr<RawChannelClient> m_client;
};

void TestTunnelDnsForwarder::initTestCase() {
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
    // Each answers both names with an address of its own, so an answer says who gave it.
    QVERIFY2(m_tunnelServer.start(m_lab->serverNamespace(),
                                  QString::fromLatin1(OpenvpnLab::kServerTunnelAddress),
                                  {kIntranetName + QStringLiteral(",10.232.0.80"),
                                   kOutsideName + QStringLiteral(",10.232.0.99")},
                                  &error),
             qPrintable(error));
    QVERIFY2(m_localServer.start(m_lab->serverNamespace(), kLocalResolver,
                                 {kIntranetName + QStringLiteral(",10.231.0.80"),
                                  kOutsideName + QStringLiteral(",10.231.0.99")},
                                 &error),
             qPrintable(error));
}

void TestTunnelDnsForwarder::init() {
    m_networkManager = std::make_unique<NetworkManagerStandIn>();
    m_networkManager->setGlobalDns(kPreviousGlobalDns);
    m_globalDnsAtTheEnd = kPreviousGlobalDns;
    QString error;
    QVERIFY2(m_networkManager->start(m_bus.address(), &error), qPrintable(error));
    m_fixture = std::make_unique<HostFixture>();
    QFile resolvConf(m_fixture->directory() + QStringLiteral("/resolv.conf"));
    QVERIFY(resolvConf.open(QIODevice::WriteOnly) && resolvConf.write(kResolvConf) == kResolvConf.size());
    resolvConf.close();
    startHost();
}

// A host with the test's resolv.conf and no resolvconf, unless extra says otherwise; the host
// that runs goes first.
void TestTunnelDnsForwarder::startHost(const QStringList &extra) {
    m_client.reset();
    if (m_hostStarted && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    const QStringList options{"--resolv-conf", m_fixture->directory() + QStringLiteral("/resolv.conf"),
                              "--resolvconf", m_fixture->directory() + QStringLiteral("/no-resolvconf")};
    m_hostStarted = true;
    QVERIFY2(startHostInLab(*m_fixture, *m_lab, options + extra).isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the host");
}

void TestTunnelDnsForwarder::cleanup() {
    // Whatever the checks below find, no forwarder outlives the test.
    const auto stopLeft =
        qScopeGuard([this] { stopLeftForwarders(forwarderProcesses(m_lab->clientNamespace())); });
    stopHostInLab(m_client, m_hostStarted ? m_fixture.get() : nullptr, m_lab.get());
    m_hostStarted = false;
    QVERIFY(!QFile::exists(QDir(labRuntimeDirectory(*m_fixture)).filePath("dns.record")));
    QCOMPARE(forwarderProcesses(m_lab->clientNamespace()), QList<int>{});
    QCOMPARE(m_networkManager->globalDns(), m_globalDnsAtTheEnd);
    m_fixture.reset();
    m_networkManager.reset();
}

QString TestTunnelDnsForwarder::connectTunnel(const QString &profileExtra, QStringList *logs) {
    return connectLabTunnel(*m_client, *m_lab, profileExtra, logs);
}

QString TestTunnelDnsForwarder::disconnectTunnel(QStringList *logs) {
    return disconnectLabTunnel(*m_client, logs);
}

// A script in resolvconf's place that writes down its arguments and what it read.
QString TestTunnelDnsForwarder::writeResolvconfScript() {
    const QString program = m_fixture->directory() + QStringLiteral("/resolvconf");
    QFile script(program);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(QStringLiteral("#!/bin/sh\nprintf 'args: %s\\n' \"$*\" >> '%1/resolvconf-calls'\n"
                                "cat >> '%1/resolvconf-calls'\n")
                     .arg(m_fixture->directory())
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

QByteArray TestTunnelDnsForwarder::resolvconfCalls() const {
    QFile calls(m_fixture->directory() + QStringLiteral("/resolvconf-calls"));
    return calls.open(QIODevice::ReadOnly) ? calls.readAll() : QByteArray();
}

// A split tunnel sends only its domain's names to the tunnel and leaves the rest with the local
// resolver; a full tunnel sends every name to the tunnel, and the local resolver is never asked.
void TestTunnelDnsForwarder::namesGoWhereTheTunnelSays_data() {
    QTest::addColumn<QString>("profileExtra");
    QTest::addColumn<QString>("applied");
    QTest::addColumn<QString>("outsideAnswer");
    QTest::addColumn<QStringList>("tunnelAsked");
    QTest::addColumn<QStringList>("localAsked");
    QTest::newRow("split tunnel") << QString()
                                  << "10.232.0.1 for corp.orbisgate.test on orbisgate0 through "
                                     "NetworkManager (a forwarder on 127.79.71.53, other names to 10.231.0.1)"
                                  << "10.231.0.99" << QStringList{kIntranetName} << QStringList{kOutsideName};
    QTest::newRow("full tunnel")
        << "redirect-gateway def1\n"
        << "10.232.0.1 for corp.orbisgate.test, ~. on orbisgate0 through NetworkManager (a "
           "forwarder on 127.79.71.53)"
        << "10.232.0.99" << QStringList{kIntranetName, kOutsideName} << QStringList{};
}

void TestTunnelDnsForwarder::namesGoWhereTheTunnelSays() {
    QFETCH(QString, profileExtra);
    QFETCH(QString, applied);
    QFETCH(QString, outsideAnswer);
    QFETCH(QStringList, tunnelAsked);
    QFETCH(QStringList, localAsked);
    // openvpn redirects the gateway only where there is one to replace.
    QCOMPARE(m_lab->runInClient({"ip", "route", "replace", "default", "via", OpenvpnLab::kServerAddress}), 0);
    const auto removeRoute = qScopeGuard([this] { m_lab->runInClient({"ip", "route", "del", "default"}); });
    QString error;
    m_tunnelServer.questions(&error);
    m_localServer.questions(&error);

    QStringList logs;
    const QString problem = connectTunnel(profileExtra, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(logs.contains(QStringLiteral("DNS: ") + applied),
             qPrintable(logs.filter(QStringLiteral("DNS")).join(u'\n')));
    QCOMPARE(m_networkManager->changes(), QStringList{kForwarderGlobalDns});
    QCOMPARE(forwarderProcesses(m_lab->clientNamespace()).size(), 1);
    QCOMPARE(askForwarder(kIntranetName), QStringLiteral("10.232.0.80"));
    QCOMPARE(askForwarder(kOutsideName), outsideAnswer);
    QCOMPARE(m_tunnelServer.questions(&error), tunnelAsked);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_localServer.questions(&error), localAsked);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY2(
        logs.contains(QStringLiteral("DNS: reverted NetworkManager's global DNS, stopped the forwarder on %1")
                          .arg(kForwarder)),
        qPrintable(logs.filter(QStringLiteral("DNS")).join(u'\n')));
    QCOMPARE(m_networkManager->changes(),
             (QStringList{kForwarderGlobalDns, NetworkManagerStandIn::describe(kPreviousGlobalDns)}));
    QVERIFY2(askForwarder(kIntranetName).startsWith(QLatin1String("no answer")),
             "the forwarder still answers");
}

// openvpn's own restart keeps the device and its DNS, unless the server pushes new settings: then
// openvpn rebuilds the device, and the host takes the DNS back and applies it again with a new
// forwarder. By then resolv.conf names only the forwarder, as NetworkManager wrote it while its
// global DNS was set (and may still have it so right after the revert): the local resolver read
// before stays.
void TestTunnelDnsForwarder::reconnectKeepsTheLocalResolvers() {
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<int> before = forwarderProcesses(m_lab->clientNamespace());
    QCOMPARE(before.size(), 1);
    QFile resolvConf(m_fixture->directory() + QStringLiteral("/resolv.conf"));
    QVERIFY(resolvConf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    resolvConf.write(
        "# Generated by NetworkManager\nsearch corp.orbisgate.test office.test\nnameserver 127.79.71.53\n");
    resolvConf.close();

    QFile marker(m_lab->directory() + u'/' + kOtherDomainMarker);
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    const auto removeMarker = qScopeGuard([&marker] { marker.remove(); });
    const QList<int> openvpn = OpenvpnLab::openvpnProcesses(labRuntimeDirectory(*m_fixture));
    QCOMPARE(openvpn.size(), 1);
    ::kill(openvpn.constFirst(), SIGUSR1);
    const AwaitedEvents back = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(back.arrived(), back.failure());
    QCOMPARE(statusesOf(back.events), (QStringList{"reasserting", "connected"}));
    QVERIFY2(logsOf(back.events)
                 .contains(QStringLiteral("DNS: 10.232.0.1 for corp.orbisgate.test, other.orbisgate.test on "
                                          "orbisgate0 through NetworkManager (a forwarder on "
                                          "127.79.71.53, other names to 10.231.0.1)")),
             qPrintable(logsOf(back.events).filter(QStringLiteral("DNS")).join(u'\n')));
    QCOMPARE(m_networkManager->changes(),
             (QStringList{kForwarderGlobalDns, NetworkManagerStandIn::describe(kPreviousGlobalDns),
                          QStringLiteral("searches=corp.orbisgate.test,other.orbisgate.test,office.test "
                                         "*=127.79.71.53")}));
    const QList<int> after = forwarderProcesses(m_lab->clientNamespace());
    QCOMPARE(after.size(), 1);
    QVERIFY(after != before);
    QCOMPARE(askForwarder(kIntranetName), QStringLiteral("10.232.0.80"));
    QCOMPARE(askForwarder(kOutsideName), QStringLiteral("10.231.0.99"));
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
}

// A forwarder that ends while the tunnel is up (killed from outside) is news for the tunnel's log;
// the disconnect still puts NetworkManager's global DNS back.
void TestTunnelDnsForwarder::forwarderThatStopsIsReported() {
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<int> forwarders = forwarderProcesses(m_lab->clientNamespace());
    QCOMPARE(forwarders.size(), 1);
    ::kill(forwarders.constFirst(), SIGKILL);
    const QString expected = QStringLiteral("DNS: the forwarder on 127.79.71.53 stopped by itself (killed)");
    QDeadlineTimer deadline(kTunnelDownLimitMs);
    QStringList seen;
    while (!deadline.hasExpired() && seen.filter(expected).isEmpty()) {
        if (const auto event = m_client->nextEvent(int(deadline.remainingTime())))
            seen << logsOf({*event});
    }
    QVERIFY2(!seen.filter(expected).isEmpty(), qPrintable(seen.join(u'\n')));
    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY2(!logs.filter(QStringLiteral("DNS: reverted NetworkManager's global DNS")).isEmpty(),
             qPrintable(logs.filter(QStringLiteral("DNS")).join(u'\n')));
}

// Where NetworkManager does not take the global DNS, or does not write resolv.conf itself, the
// host falls through to resolvconf: its record names only the forwarder, so a split tunnel still
// leaves other names to the local resolver, and it is deleted after.
void TestTunnelDnsForwarder::resolvconfWhereNetworkManagerDoesNotTakeIt_data() {
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("rcManager");
    QTest::addColumn<QString>("why");
    QTest::newRow("a global DNS in its own configuration")
        << true << "default"
        << "symlink"
        << "DNS: NetworkManager refused the global DNS: Global DNS configuration";
    QTest::newRow("its own dnsmasq") << false << "dnsmasq"
                                     << "symlink" << QString();
    QTest::newRow("resolv.conf unmanaged") << false << "default"
                                           << "unmanaged" << QString();
}

void TestTunnelDnsForwarder::resolvconfWhereNetworkManagerDoesNotTakeIt() {
    QFETCH(bool, refuses);
    QFETCH(QString, mode);
    QFETCH(QString, rcManager);
    QFETCH(QString, why);
    m_networkManager->setRefusesChanges(refuses);
    m_networkManager->setDnsMode(mode, rcManager);
    const QString program = writeResolvconfScript();
    QVERIFY(!program.isEmpty());
    startHost({"--resolvconf", program});
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(why.isEmpty() || !logs.filter(why).isEmpty(),
             qPrintable(logs.filter(QStringLiteral("DNS")).join(u'\n')));
    QVERIFY2(logs.contains(
                 QStringLiteral("DNS: 10.232.0.1 for corp.orbisgate.test on orbisgate0 through resolvconf "
                                "(a forwarder on 127.79.71.53, other names to 10.231.0.1, record "
                                "lo.orbisgate)")),
             qPrintable(logs.filter(QStringLiteral("DNS")).join(u'\n')));
    QCOMPARE(resolvconfCalls(), QByteArray("args: -a lo.orbisgate\nnameserver 127.79.71.53\nsearch ") +
                                    kDomain.toLatin1() + '\n');
    QCOMPARE(m_networkManager->changes(), QStringList{});
    QCOMPARE(askForwarder(kOutsideName), QStringLiteral("10.231.0.99"));
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY2(resolvconfCalls().endsWith("\nargs: -d lo.orbisgate\n"), resolvconfCalls().constData());
}

// A host killed while its DNS is applied leaves its forwarder running (it dropped to its own user,
// which clears the signal it would get at the host's death) and the system's resolver pointed at
// it; the next host stops the one and puts the other back at its start.
void TestTunnelDnsForwarder::nextHostTakesBackWhatACrashedOneLeft_data() {
    QTest::addColumn<bool>("throughNetworkManager");
    QTest::newRow("NetworkManager") << true;
    QTest::newRow("resolvconf") << false;
}

void TestTunnelDnsForwarder::nextHostTakesBackWhatACrashedOneLeft() {
    QFETCH(bool, throughNetworkManager);
    if (!throughNetworkManager)
        m_networkManager->setDnsMode(QStringLiteral("default"), QStringLiteral("unmanaged"));
    const QString program = writeResolvconfScript();
    startHost({"--resolvconf", program});
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<int> forwarders = forwarderProcesses(m_lab->clientNamespace());
    QCOMPARE(forwarders.size(), 1);

    m_fixture->host().sendSignal(SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->host().isRunning(), kTunnelDownLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(OpenvpnLab::openvpnProcesses(labRuntimeDirectory(*m_fixture)).isEmpty(),
                             kTunnelDownLimitMs);
    QCOMPARE(forwarderProcesses(m_lab->clientNamespace()), forwarders);
    QCOMPARE(m_networkManager->changes(),
             throughNetworkManager ? QStringList{kForwarderGlobalDns} : QStringList{});
    QVERIFY(!resolvconfCalls().contains("-d lo.orbisgate"));

    startHost({"--resolvconf", program});
    QCOMPARE(forwarderProcesses(m_lab->clientNamespace()), QList<int>{});
    const QString log = m_fixture->host().log();
    QVERIFY2(log.contains(QStringLiteral("stopped the forwarder %1 on %2 left by a previous run")
                              .arg(forwarders.constFirst())
                              .arg(kForwarder)),
             qPrintable(log));
    if (throughNetworkManager) {
        QCOMPARE(m_networkManager->globalDns(), kPreviousGlobalDns);
        QVERIFY2(log.contains(QStringLiteral("DNS: reverted NetworkManager's global DNS")), qPrintable(log));
    } else {
        QVERIFY2(resolvconfCalls().endsWith("\nargs: -d lo.orbisgate\n"), resolvconfCalls().constData());
    }
}

// Without dnsmasq nothing is applied, and the log names the package.
void TestTunnelDnsForwarder::noForwarderSaysDnsWasNotApplied() {
    const QString missing = m_fixture->directory() + QStringLiteral("/no-dnsmasq");
    startHost({"--dnsmasq", missing});
    QStringList logs;
    const QString problem = connectTunnel({}, &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(logs.filter(QStringLiteral(
                             "DNS: not applied: systemd-resolved is not running and %1 is not installed "
                             "(Debian package dnsmasq-base)")
                             .arg(missing))
                     .size() == 1,
             qPrintable(logs.filter(QStringLiteral("DNS")).join(u'\n')));
    QCOMPARE(m_networkManager->changes(), QStringList{});
    QVERIFY2(disconnectTunnel().isEmpty(), qPrintable(m_fixture->host().log()));
}

// NetworkManager keeps a global DNS across restarts, the host's record in /run does not: after a
// power loss with the tunnel up, a host finds NetworkManager still pointing at the forwarder with
// no record. It clears a configuration that names only the forwarder, and nothing else.
void TestTunnelDnsForwarder::forgottenGlobalDnsOfTheForwarderIsCleared_data() {
    QTest::addColumn<QVariantMap>("held");
    QTest::addColumn<bool>("cleared");
    const auto everyNameTo = [](const QStringList &servers) {
        return QVariantMap{{"searches", QStringList{"corp.orbisgate.test"}},
                           {"domains", QVariantMap{{"*", QVariantMap{{"servers", servers}}}}}};
    };
    QTest::newRow("the forwarder alone") << everyNameTo({kForwarder}) << true;
    QTest::newRow("the forwarder and another server") << everyNameTo({kForwarder, "192.168.1.1"}) << false;
    QTest::newRow("another local resolver") << everyNameTo({"127.0.0.53"}) << false;
}

void TestTunnelDnsForwarder::forgottenGlobalDnsOfTheForwarderIsCleared() {
    QFETCH(QVariantMap, held);
    QFETCH(bool, cleared);
    m_networkManager->setGlobalDns(held);
    startHost();
    m_globalDnsAtTheEnd = cleared ? QVariantMap{} : held;
    QCOMPARE(m_networkManager->globalDns(), m_globalDnsAtTheEnd);
    QCOMPARE(m_fixture->host().log().contains(QLatin1String("DNS: cleared NetworkManager's global DNS")),
             cleared);
}

QTEST_GUILESS_MAIN(TestTunnelDnsForwarder)
#include "tst_tunnelDnsForwarder.moc"
