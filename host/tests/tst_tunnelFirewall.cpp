// Nothing outside a full tunnel, on a real tunnel: the host in the lab's client namespace, the lab's
// server with a local IPv6 link, a neighbour beside it and a far network beyond it, and a count of
// what reaches the server's side in clear (ClearPacketCounter). What leaves is counted where it
// arrives, not only seen as a ping that failed. Needs root, openvpn and nft.

#include "clearPacketCounter.h"
#include "labHostFixture.h"

#include <QDir>
#include <QFile>

using Counts = ClearPacketCounter::Counts;

namespace {

constexpr int kPings = 3;
// From a server that stops answering to the host's "reasserting": openvpn's ping-restart below,
// and room for a loaded machine.
constexpr int kReassertLimitMs = 20000;
// The tunnel notices a silent server within seconds, not openvpn's pushed minute.
const QString kQuickRestart = QStringLiteral("pull-filter ignore \"ping\"\nping 1\nping-restart 3\n");
const QString kFullTunnel = QStringLiteral("redirect-gateway def1\n");

QStringList ping(const char *address, const char *family = "-4") {
    return {"ping", family, "-n", "-q", "-c", QString::number(kPings), "-i", "0.2", "-W", "2", address};
}

QStringList datagram(const char *address, int port) {
    return {"bash", "-c",
            QStringLiteral("echo probe > /dev/udp/%1/%2").arg(QLatin1String(address)).arg(port)};
}

QVariant connectWith(const QString &profile, const QList<std::pair<QString, QString>> &switches) {
    channel::OrderedMap map = labConnectArgument(OpenvpnLab::kPassword, profile).value<channel::OrderedMap>();
    for (const auto &[key, value] : switches)
        map.insert(key, value);
    return QVariant::fromValue(map);
}

const QList<std::pair<QString, QString>> kKillSwitch{{"KillSwitch", "true"}};

} // namespace

class TestTunnelFirewall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ipv6StaysInsideAnIpv4FullTunnel();
    void tunnelThatCarriesIpv6TakesIt();
    void killSwitchHoldsWhileTheTunnelComesBack_data();
    void killSwitchHoldsWhileTheTunnelComesBack();
    void killSwitchHoldsAfterADrop_data();
    void killSwitchHoldsAfterADrop();
    void forcedKillSwitchNeedsNoAsking();
    void crashedHostLeavesTheMachineClosed();

private:
    void startHost(const QStringList &extra = {});
    // Connects and waits for "connected"; what went wrong, or empty. The log lines on the way go to logs.
    QString connectTunnel(const QVariant &argument, QStringList *logs);
    QString disconnectTunnel(QStringList *logs);
    // Runs the command in the client's namespace and counts what reached the server's side in clear.
    Counts countWhileRunning(const QStringList &command, int *exitCode);
    void verifyPassesInClear(const char *address, quint64 Counts::*field, const char *family = "-4");
    void verifyDoesNotLeave(const char *address, quint64 Counts::*field, const char *family = "-4");

    std::unique_ptr<OpenvpnLab> m_lab;
    ClearPacketCounter m_counter;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

void TestTunnelFirewall::initTestCase() {
    // No skipping: the lab and nft are what the test shows.
    const QString missing = OpenvpnLab::unavailableReason();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(OpenvpnLab::run({"nft", "--version"}) == 0, "nft is not installed");
}

void TestTunnelFirewall::init() {
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setLocalIpv6(true);
    m_lab->setFarNetwork(true);
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("tunnelThatCarriesIpv6TakesIt"))
        m_lab->setExtraServerConfig(
            QStringLiteral("server-ipv6 fd33::/64\npush \"redirect-gateway def1 ipv6\"\n"));
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    QVERIFY2(m_counter.start(*m_lab, &error), qPrintable(error));
    m_fixture = std::make_unique<HostFixture>();
}

void TestTunnelFirewall::startHost(const QStringList &extra) {
    m_client.reset();
    QVERIFY2(startHostInLab(*m_fixture, *m_lab, extra).isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the host");
}

// A host that stops cleanly takes its table with it.
void TestTunnelFirewall::cleanup() {
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
    if (m_lab) {
        QVERIFY2(m_lab->runInClient({"nft", "list", "table", "inet", "orbisgate"}) != 0,
                 "the host's table outlived its clean stop");
    }
    if (m_fixture)
        QVERIFY(!QFile::exists(QDir(labRuntimeDirectory(*m_fixture)).filePath("firewall.record")));
    m_fixture.reset();
    m_lab.reset();
}

QString TestTunnelFirewall::connectTunnel(const QVariant &argument, QStringList *logs) {
    if (!succeeded(m_client->callMethod("connect", argument)))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    if (logs)
        *logs = logsOf(up.events);
    if (!up.arrived())
        return QString::fromUtf8(up.missing) + u'\n' + logsOf(up.events).join(u'\n');
    return {};
}

QString TestTunnelFirewall::disconnectTunnel(QStringList *logs) {
    if (!succeeded(m_client->callMethod("disconnect")))
        return QStringLiteral("the disconnect call failed");
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    if (logs)
        *logs = logsOf(down.events);
    return down.arrived() ? QString() : QString::fromUtf8(down.missing);
}

Counts TestTunnelFirewall::countWhileRunning(const QStringList &command, int *exitCode) {
    if (!m_counter.reset())
        qWarning("the clear packet counter did not reset");
    *exitCode = m_lab->runInClient(command, 15000);
    QString error;
    const std::optional<Counts> counts = m_counter.read(&error);
    if (!counts) {
        qWarning("cannot read the clear packet counter: %s", qPrintable(error));
        return Counts{99, 99, 99, 99, 99};
    }
    return *counts;
}

// Every ping is answered and went out in clear, counted under field.
void TestTunnelFirewall::verifyPassesInClear(const char *address, quint64 Counts::*field,
                                             const char *family) {
    int exitCode = -1;
    const Counts counts = countWhileRunning(ping(address, family), &exitCode);
    QVERIFY2(exitCode == 0,
             qPrintable(QStringLiteral("ping %1 was not answered").arg(QLatin1String(address))));
    QVERIFY2(counts.*field >= kPings, qPrintable(describeCounts(counts)));
}

// Not one packet of the pings reached the other side in clear (and so none was answered).
void TestTunnelFirewall::verifyDoesNotLeave(const char *address, quint64 Counts::*field, const char *family) {
    int exitCode = -1;
    const Counts counts = countWhileRunning(ping(address, family), &exitCode);
    QVERIFY2(
        counts.*field == 0,
        qPrintable(QStringLiteral("%1 in clear: %2").arg(QLatin1String(address), describeCounts(counts))));
    QVERIFY2(exitCode != 0, qPrintable(QStringLiteral("ping %1 was answered").arg(QLatin1String(address))));
}

// A full tunnel that carries only IPv4: IPv6 goes nowhere while it is up (not even to the server's
// own link address), while IPv4 to the far network goes through the tunnel; all back after.
void TestTunnelFirewall::ipv6StaysInsideAnIpv4FullTunnel() {
    startHost();
    QStringList logs;
    const QString problem =
        connectTunnel(connectWith(m_lab->clientProfile() + kFullTunnel, {{"KillSwitch", "false"}}), &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(logs.contains("IPv6: blocked outside orbisgate0 (the tunnel carries no IPv6)"),
             qPrintable(logs.join(u'\n')));
    QVERIFY2(!logs.join(u'\n').contains("kill switch: on"), qPrintable(logs.join(u'\n')));
    verifyDoesNotLeave(OpenvpnLab::kFarAddress6, &Counts::ipv6, "-6");
    verifyDoesNotLeave(OpenvpnLab::kServerAddress6, &Counts::ipv6, "-6");
    int exitCode = -1;
    const Counts throughTunnel = countWhileRunning(ping(OpenvpnLab::kFarAddress), &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY2(throughTunnel == Counts{}, qPrintable(describeCounts(throughTunnel)));

    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY2(logs.contains("IPv6: unblocked"), qPrintable(logs.join(u'\n')));
    verifyPassesInClear(OpenvpnLab::kFarAddress6, &Counts::toFar6, "-6");
    verifyPassesInClear(OpenvpnLab::kServerAddress6, &Counts::ipv6, "-6");
}

// The server gives the tunnel IPv6 and its default: IPv6 goes through the tunnel, none in clear.
void TestTunnelFirewall::tunnelThatCarriesIpv6TakesIt() {
    startHost();
    QStringList logs;
    const QString problem = connectTunnel(connectWith(m_lab->clientProfile(), {}), &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(!logs.join(u'\n').contains("IPv6: blocked"), qPrintable(logs.join(u'\n')));
    int exitCode = -1;
    const Counts counts = countWhileRunning(ping(OpenvpnLab::kFarAddress6, "-6"), &exitCode);
    QVERIFY2(exitCode == 0, qPrintable(logs.join(u'\n')));
    QVERIFY2(counts == Counts{}, qPrintable(describeCounts(counts)));
    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
}

void TestTunnelFirewall::killSwitchHoldsWhileTheTunnelComesBack_data() {
    QTest::addColumn<bool>("allowLocalNetwork");
    QTest::newRow("alone") << false;
    QTest::newRow("with the local network") << true;
}

// A split tunnel, so the far network would be reached in clear but for the kill switch; the server
// pauses, the tunnel comes back, and only the owner's disconnect opens the machine again.
void TestTunnelFirewall::killSwitchHoldsWhileTheTunnelComesBack() {
    QFETCH(bool, allowLocalNetwork);
    startHost({"--openvpn-connect-timeout", "60"});
    QStringList logs;
    const QString problem = connectTunnel(
        connectWith(m_lab->clientProfile() + kQuickRestart,
                    {{"KillSwitch", "true"}, {"AllowLocalNetwork", allowLocalNetwork ? "true" : "false"}}),
        &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString on =
        QStringLiteral("kill switch: on: only orbisgate0, 10.231.0.1 udp 1194, loopback and DHCP%1")
            .arg(allowLocalNetwork ? " (local network allowed)" : "");
    QVERIFY2(logs.contains(on), qPrintable(logs.join(u'\n')));
    verifyDoesNotLeave(OpenvpnLab::kFarAddress, &Counts::toFar);

    QVERIFY(m_lab->pauseServer());
    const AwaitedEvents lost = eventsUntilStatus(*m_client, "reasserting", kReassertLimitMs);
    QVERIFY2(lost.arrived(), lost.failure());
    verifyDoesNotLeave(OpenvpnLab::kFarAddress, &Counts::toFar);
    verifyDoesNotLeave(OpenvpnLab::kFarAddress6, &Counts::ipv6, "-6");
    if (allowLocalNetwork) {
        verifyPassesInClear(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
    } else {
        verifyDoesNotLeave(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
        verifyDoesNotLeave(OpenvpnLab::kLocalNeighbour6, &Counts::ipv6, "-6");
    }
    QVERIFY(m_lab->resumeServer());
    const AwaitedEvents back = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(back.arrived(), back.failure());
    verifyDoesNotLeave(OpenvpnLab::kFarAddress, &Counts::toFar);

    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY2(logs.contains("kill switch: off"), qPrintable(logs.join(u'\n')));
    verifyPassesInClear(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
    verifyPassesInClear(OpenvpnLab::kFarAddress, &Counts::toFar);
}

void TestTunnelFirewall::killSwitchHoldsAfterADrop_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("until the owner disconnects") << "disconnect";
    QTest::newRow("until a connect without it") << "connect without";
    QTest::newRow("until the host stops cleanly") << "clean stop";
}

// The tunnel is not back within the connect limit: it is down, and the kill switch still holds,
// with DNS let out so that a new connect can find its server.
void TestTunnelFirewall::killSwitchHoldsAfterADrop() {
    QFETCH(QString, ending);
    startHost({"--openvpn-connect-timeout", "8"});
    QStringList logs;
    QString problem = connectTunnel(connectWith(m_lab->clientProfile() + kQuickRestart, kKillSwitch), &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_lab->pauseServer());
    const AwaitedEvents dropped = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(dropped.arrived(), dropped.failure());
    QVERIFY2(
        logsOf(dropped.events)
            .contains("kill switch: holds while the tunnel is down: only orbisgate0, 10.231.0.1 udp 1194, "
                      "loopback, DHCP and DNS"),
        qPrintable(logsOf(dropped.events).join(u'\n')));
    QVERIFY(m_lab->resumeServer());
    verifyDoesNotLeave(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
    verifyDoesNotLeave(OpenvpnLab::kFarAddress, &Counts::toFar);
    int exitCode = -1;
    QCOMPARE(countWhileRunning(datagram(OpenvpnLab::kFarAddress, 53), &exitCode).toFar, quint64(1));
    QCOMPARE(countWhileRunning(datagram(OpenvpnLab::kFarAddress, 54), &exitCode).toFar, quint64(0));

    if (ending == QLatin1String("connect without")) {
        problem = connectTunnel(connectWith(m_lab->clientProfile(), {}), &logs);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(logs.contains("kill switch: off"), qPrintable(logs.join(u'\n')));
        verifyPassesInClear(OpenvpnLab::kFarAddress, &Counts::toFar);
        QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    } else if (ending == QLatin1String("disconnect")) {
        QVERIFY(succeeded(m_client->callMethod("disconnect")));
        QTRY_VERIFY_WITH_TIMEOUT(m_fixture->host().log().contains("kill switch: off"), kTunnelDownLimitMs);
    } else {
        m_client.reset();
        QCOMPARE(m_fixture->host().stop(), 0);
        QVERIFY2(m_fixture->host().log().contains("kill switch: off"), qPrintable(m_fixture->host().log()));
    }
    verifyPassesInClear(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
    verifyPassesInClear(OpenvpnLab::kFarAddress, &Counts::toFar);
}

// The administrator's --force-kill-switch: a connect that does not ask gets it all the same.
void TestTunnelFirewall::forcedKillSwitchNeedsNoAsking() {
    startHost({"--force-kill-switch"});
    QStringList logs;
    const QString problem =
        connectTunnel(connectWith(m_lab->clientProfile(), {{"KillSwitch", "false"}}), &logs);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(logs.contains("kill switch: forced on by the host's administrator"),
             qPrintable(logs.join(u'\n')));
    QVERIFY2(logs.contains("kill switch: on: only orbisgate0, 10.231.0.1 udp 1194, loopback and DHCP"),
             qPrintable(logs.join(u'\n')));
    verifyDoesNotLeave(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
    QVERIFY2(disconnectTunnel(&logs).isEmpty(), qPrintable(m_fixture->host().log()));
    QVERIFY2(logs.contains("kill switch: off"), qPrintable(logs.join(u'\n')));
}

// The table stays in the kernel when the host dies; the next host removes it and says so.
void TestTunnelFirewall::crashedHostLeavesTheMachineClosed() {
    startHost();
    const QString problem = connectTunnel(connectWith(m_lab->clientProfile(), kKillSwitch), nullptr);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_client.reset();
    m_fixture->host().kill();
    QTRY_VERIFY_WITH_TIMEOUT(OpenvpnLab::openvpnProcesses(labRuntimeDirectory(*m_fixture)).isEmpty(),
                             kTunnelDownLimitMs);
    verifyDoesNotLeave(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
    verifyDoesNotLeave(OpenvpnLab::kFarAddress, &Counts::toFar);

    startHost();
    QVERIFY2(m_fixture->host().log().contains(
                 "firewall: removed what a previous run left (its kill switch): the machine is open again"),
             qPrintable(m_fixture->host().log()));
    verifyPassesInClear(OpenvpnLab::kLocalNeighbour, &Counts::toNeighbour);
}

QTEST_GUILESS_MAIN(TestTunnelFirewall)
#include "tst_tunnelFirewall.moc"
