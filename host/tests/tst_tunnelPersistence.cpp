// A full tunnel that comes back keeps its device and routes: the real host in the lab's client
// namespace, a real openvpn server that pushes the default gateway and a short keepalive, and a
// count of what the client sends in clear. The server is paused until the client's openvpn
// restarts on its own; traffic to the far network must wait for the tunnel meanwhile, not leave
// beside it. Only the end of the tunnel (the owner's disconnect, the connect limit, the host's
// exit) takes the device and routes away.

#include "clearPacketCounter.h"
#include "labHostFixture.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace {

// The client's openvpn restarts after 4 s without a word from the server.
const QString kShortKeepalive = QStringLiteral("push \"redirect-gateway def1\"\nkeepalive 1 4\n");
// How long the server stays paused once the client's openvpn has restarted: long enough for
// several of its attempts to find nobody.
constexpr int kDownForMs = 4000;
// Bounds on waiting for openvpn's ping-restart (4 s) to show as "reasserting".
constexpr int kRestartLimitMs = 15000;
constexpr int kShortConnectLimitS = 3;

// The server beyond a gateway: openvpn listens on the far address, which the client reaches
// through its default gateway, and the client roams to another subnet with another gateway.
const QString kServerBeyondGateway = QStringLiteral("local %1\n").arg(QLatin1String(OpenvpnLab::kFarAddress));
const QString kOldGateway = QString::fromLatin1(OpenvpnLab::kServerAddress);
const QString kNewGateway = QStringLiteral("10.233.0.1");
const QString kRoamedAddress = QStringLiteral("10.233.0.2/24");

enum class End { OwnerDisconnects, ConnectLimit, HostStops, OpenvpnKilled };

} // namespace

Q_DECLARE_METATYPE(End)

class TestTunnelPersistence : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void clearTrafficWaitsWhileTheTunnelComesBack();
    void tunnelThatEndsWhileComingBackLeavesNoRoute_data();
    void tunnelThatEndsWhileComingBackLeavesNoRoute();
    void roamingToAnotherGatewayKeepsTheServerOutsideTheTunnel();

private:
    QString setUp(const QStringList &hostArguments = {}, const QString &serverConfig = {});
    QString connectTunnel();
    QString pauseUntilReasserting();
    QString routes() const;
    QString deviceProblem() const;
    std::optional<ClearPacketCounter::Counts> counts();

    std::unique_ptr<OpenvpnLab> m_lab;
    ClearPacketCounter m_counter;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
    QProcess m_pinger;
};

void TestTunnelPersistence::initTestCase() {
    // The lab is part of the test: without it the test fails rather than skips.
    const QString missing = OpenvpnLab::unavailableReason();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// A lab of its own for each test (its server is paused), with the far network beyond it and
// the count of clear traffic running, and a host in its client namespace; what went wrong, or
// empty.
QString TestTunnelPersistence::setUp(const QStringList &hostArguments, const QString &serverConfig) {
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setFarNetwork(true);
    m_lab->setExtraServerConfig(kShortKeepalive + serverConfig);
    QString error;
    if (!m_lab->setUp(&error) || !m_counter.start(*m_lab, &error))
        return error;
    m_fixture = std::make_unique<HostFixture>();
    if (!startHostInLab(*m_fixture, *m_lab, hostArguments).isRunning())
        return QStringLiteral("the host did not start");
    m_client = m_fixture->listeningClient();
    return m_client ? QString() : QStringLiteral("no listening client");
}

void TestTunnelPersistence::cleanup() {
    if (m_pinger.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_pinger.processId()), SIGTERM);
        m_pinger.waitForFinished(5000);
    }
    if (m_lab)
        m_lab->resumeServer();
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
    m_fixture.reset();
    m_lab.reset();
}

QString TestTunnelPersistence::connectTunnel() {
    return connectLabTunnel(*m_client, *m_lab, m_fixture->host());
}

// Pauses the server and waits for the client's openvpn to restart; what went wrong, or empty.
QString TestTunnelPersistence::pauseUntilReasserting() {
    if (!m_lab->pauseServer())
        return QStringLiteral("the server cannot be paused");
    const AwaitedEvents lost = eventsUntilStatus(*m_client, "reasserting", kRestartLimitMs);
    if (!lost.arrived())
        return QString::fromUtf8(lost.missing) + u'\n' + m_fixture->host().log();
    return {};
}

// The client namespace's IPv4 routes, every table.
QString TestTunnelPersistence::routes() const {
    QString output;
    if (m_lab->runInClient({"ip", "-4", "route", "show", "table", "all"}, 5000, &output) != 0)
        return QStringLiteral("(ip route failed: %1)").arg(output);
    return output;
}

// What is wrong with the tunnel's device and the way to the far network: the device must be
// there and up, and the far address reached through it. Empty when nothing is.
QString TestTunnelPersistence::deviceProblem() const {
    QString link;
    if (m_lab->runInClient({"ip", "-o", "link", "show", "dev", "orbisgate0"}, 5000, &link) != 0)
        return QStringLiteral("the tunnel's device is gone");
    static const QRegularExpression up(QStringLiteral("<[^>]*\\bUP\\b[^>]*>"));
    if (!up.match(link).hasMatch())
        return QStringLiteral("the tunnel's device is down: ") + link;
    QString route;
    if (m_lab->runInClient({"ip", "route", "get", OpenvpnLab::kFarAddress}, 5000, &route) != 0 ||
        !route.contains(QLatin1String(" dev orbisgate0 ")))
        return QStringLiteral("the far address is not routed through the tunnel: ") + route + u'\n' +
               routes();
    return {};
}

std::optional<ClearPacketCounter::Counts> TestTunnelPersistence::counts() {
    QString error;
    std::optional<ClearPacketCounter::Counts> counts = m_counter.read(&error);
    if (!counts)
        qWarning("%s", qPrintable(error));
    return counts;
}

// Pings to the far network run from the tunnel's start until it is back after the server's
// pause: not one of them leaves in clear, the device stays up while openvpn comes back, and
// after the resume the same tunnel carries traffic again.
void TestTunnelPersistence::clearTrafficWaitsWhileTheTunnelComesBack() {
    const QString problem = setUp();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString up = connectTunnel();
    QVERIFY2(up.isEmpty(), qPrintable(up));
    QVERIFY(m_counter.reset());
    m_pinger.setProcessChannelMode(QProcess::MergedChannels);
    // ip netns exec replaces itself with ping: the process's PID is ping's.
    m_pinger.start("ip", {"netns", "exec", m_lab->clientNamespace(), "ping", "-n", "-i", "0.2", "-W", "1",
                          OpenvpnLab::kFarAddress});
    QVERIFY(m_pinger.waitForStarted(5000));
    // The far address answers through the tunnel before anything happens to it.
    QCOMPARE(m_lab->runInClient({"ping", "-n", "-q", "-c", "3", "-W", "2", OpenvpnLab::kFarAddress}), 0);

    const QString paused = pauseUntilReasserting();
    QVERIFY2(paused.isEmpty(), qPrintable(paused));
    const QString duringRestart = deviceProblem();
    QVERIFY2(duringRestart.isEmpty(), qPrintable(duringRestart + u'\n' + m_fixture->host().log()));
    QTest::qWait(kDownForMs);
    const QString stillDown = deviceProblem();
    QVERIFY2(stillDown.isEmpty(), qPrintable(stillDown + u'\n' + m_fixture->host().log()));
    QCOMPARE(vpnStatus(*m_client), QStringLiteral("reasserting"));
    QVERIFY(m_lab->resumeServer());

    const AwaitedEvents back = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(back.arrived(), qPrintable(QString::fromUtf8(back.missing) + u'\n' + m_fixture->host().log()));
    QVERIFY(failuresOf(back.events).isEmpty());
    QCOMPARE(m_lab->runInClient({"ping", "-n", "-q", "-c", "3", "-W", "2", OpenvpnLab::kFarAddress}), 0);
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));
    ::kill(pid_t(m_pinger.processId()), SIGINT);
    QVERIFY(m_pinger.waitForFinished(5000));
    const QString pings = QString::fromLocal8Bit(m_pinger.readAll());
    QVERIFY2(pings.contains(QLatin1String("bytes from ")), qPrintable(pings));

    const std::optional<ClearPacketCounter::Counts> whileBack = counts();
    QVERIFY(whileBack);
    QVERIFY2(
        whileBack->toFar == 0,
        qPrintable(
            QStringLiteral("in clear: %1\n%2").arg(describeCounts(*whileBack), m_fixture->host().log())));

    // The count sees the same pings once the owner has taken the tunnel away.
    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(m_lab->runInClient({"ping", "-n", "-q", "-c", "3", "-W", "2", OpenvpnLab::kFarAddress}), 0);
    const std::optional<ClearPacketCounter::Counts> afterwards = counts();
    QVERIFY(afterwards);
    QCOMPARE(afterwards->toFar, quint64(3));
}

// However the tunnel ends while openvpn is coming back, the device and every route it added go
// with it: the client's routes are what they were before the connect.
void TestTunnelPersistence::tunnelThatEndsWhileComingBackLeavesNoRoute_data() {
    QTest::addColumn<End>("end");
    QTest::newRow("the owner disconnects") << End::OwnerDisconnects;
    QTest::newRow("the connect limit ends it") << End::ConnectLimit;
    QTest::newRow("the host stops") << End::HostStops;
    // Killed, openvpn takes nothing away itself: the host does.
    QTest::newRow("openvpn is killed") << End::OpenvpnKilled;
}

void TestTunnelPersistence::tunnelThatEndsWhileComingBackLeavesNoRoute() {
    QFETCH(End, end);
    const QString problem = setUp(end == End::ConnectLimit ? QStringList{"--openvpn-connect-timeout",
                                                                         QString::number(kShortConnectLimitS)}
                                                           : QStringList{});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString before = routes();
    const QString up = connectTunnel();
    QVERIFY2(up.isEmpty(), qPrintable(up));
    QVERIFY2(routes() != before, "the tunnel added no route");
    const QString paused = pauseUntilReasserting();
    QVERIFY2(paused.isEmpty(), qPrintable(paused));
    const QString kept = deviceProblem();
    QVERIFY2(kept.isEmpty(), qPrintable(kept));

    switch (end) {
    case End::OwnerDisconnects: {
        QVERIFY(succeeded(m_client->callMethod("disconnect")));
        const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
        QVERIFY2(down.arrived(), down.failure());
        QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
        QVERIFY(failuresOf(down.events).isEmpty());
        break;
    }
    case End::ConnectLimit: {
        const AwaitedEvents down =
            eventsUntilStatus(*m_client, "disconnected", kShortConnectLimitS * 1000 + kTunnelDownLimitMs);
        QVERIFY2(down.arrived(),
                 qPrintable(QString::fromUtf8(down.missing) + u'\n' + m_fixture->host().log()));
        QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
        const QString failure = failureProblem(down.events, channel::names::kDropped.toString());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        break;
    }
    case End::HostStops:
        m_client.reset();
        QCOMPARE(m_fixture->host().stop(), 0);
        break;
    case End::OpenvpnKilled: {
        const QList<int> pids = OpenvpnLab::openvpnProcesses(labRuntimeDirectory(*m_fixture));
        QCOMPARE(pids.size(), 1);
        QCOMPARE(::kill(pids.constFirst(), SIGKILL), 0);
        const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
        QVERIFY2(down.arrived(), down.failure());
        const QString failure = failureProblem(down.events, channel::names::kDropped.toString());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        break;
    }
    }
    QVERIFY2(m_lab->runInClient({"ip", "link", "show", "dev", "orbisgate0"}) != 0,
             "the tunnel's device is left");
    QCOMPARE(routes(), before);
}

// After a roam to another subnet, whose gateway is another, the route to the server that openvpn
// added through the old gateway is gone, and openvpn, which keeps the device and its routes, does
// not add it again: the host puts it through the new gateway before openvpn starts over, so the
// tunnel comes back, and takes it away with the tunnel.
void TestTunnelPersistence::roamingToAnotherGatewayKeepsTheServerOutsideTheTunnel() {
    const QString problem = setUp({}, kServerBeyondGateway);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(OpenvpnLab::run({"ip", "-n", m_lab->serverNamespace(), "addr", "add", kNewGateway + "/24", "dev",
                              m_lab->serverInterface()}),
             0);
    const QString server = QString::fromLatin1(OpenvpnLab::kFarAddress);
    QVERIFY(succeeded(m_client->callMethod(
        "connect", connectArgument(server, QString::fromLatin1(OpenvpnLab::kPassword), m_lab->clientProfile(),
                                   QString::fromLatin1(OpenvpnLab::kUsername)))));
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(up.arrived(), qPrintable(QString::fromUtf8(up.missing) + u'\n' + m_fixture->host().log()));
    QString route;
    QCOMPARE(m_lab->runInClient({"ip", "route", "get", server}, 5000, &route), 0);
    QVERIFY2(route.contains(QStringLiteral("via %1 dev %2").arg(kOldGateway, m_lab->clientInterface())),
             qPrintable(route));

    // In one go, as a network manager does it: the old address goes, and with it every route
    // through the old gateway; the new one comes with its own default route.
    const QString batch = m_fixture->directory() + QStringLiteral("/roam.ip");
    QFile file(batch);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("addr del 10.231.0.2/24 dev %1\naddr add %2 dev %1\nroute add default via %3\n")
                   .arg(m_lab->clientInterface(), kRoamedAddress, kNewGateway)
                   .toUtf8());
    file.close();
    QCOMPARE(OpenvpnLab::run({"ip", "-n", m_lab->clientNamespace(), "-batch", batch}), 0);
    const AwaitedEvents back = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(back.arrived(), qPrintable(QString::fromUtf8(back.missing) + u'\n' + m_fixture->host().log()));
    QCOMPARE(statusesOf(back.events), (QStringList{"reasserting", "connected"}));
    QVERIFY2(logsOf(back.events)
                 .contains(QStringLiteral("openvpn: the route to the server %1 now goes through %2 on %3")
                               .arg(server, kNewGateway, m_lab->clientInterface())),
             qPrintable(logsOf(back.events).join(u'\n')));
    QCOMPARE(m_lab->runInClient({"ip", "route", "get", server}, 5000, &route), 0);
    QVERIFY2(route.contains(QStringLiteral("via %1 dev %2").arg(kNewGateway, m_lab->clientInterface())),
             qPrintable(route));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));

    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(m_lab->runInClient({"ip", "-4", "route", "show", "table", "main"}, 5000, &route), 0);
    QCOMPARE(route.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("default via %1 dev %2 ").arg(kNewGateway, m_lab->clientInterface()),
                          QStringLiteral("10.233.0.0/24 dev %1 proto kernel scope link src 10.233.0.2 ")
                              .arg(m_lab->clientInterface())}));
}

QTEST_GUILESS_MAIN(TestTunnelPersistence)
#include "tst_tunnelPersistence.moc"
