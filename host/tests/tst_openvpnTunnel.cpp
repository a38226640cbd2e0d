// The openvpn driver on a real tunnel: the host in one network namespace, a test OpenVPN
// server in another, a client over the host's socket. Needs root.

#include "credentialCases.h"
#include "labHostFixture.h"
#include "requiredComponent.h"

#include <QDir>
#include <QFile>

#include <csignal>

using channel::Envelope;
using channel::OrderedMap;

class TestOpenvpnTunnel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectCarryTrafficAndDisconnect();
    void wrongPasswordIsReported();
    void profileVariantsConnect_data();
    void profileVariantsConnect();
    void openvpnExitIsReported();
    void reconnectIsReasserting();
    void lostTunnelIsDropped();
    void slowConnectIsAbandoned();
    void hostExitTakesTheTunnelDown();
    void nextHostCleansUpAfterACrash();
    void deniedProfileRunsNothing_data();
    void deniedProfileRunsNothing();
    void droppedOptionsAreLoggedAndDoNothing();
    void credentialsPastTheLimitsStartNothing_data() { addCredentialRows(); }
    void credentialsPastTheLimitsStartNothing();

private:
    QVariant connectArgument(const QString &password, const QString &profile) const {
        return labConnectArgument(password, profile);
    }
    QString runtimeDirectory() const { return labRuntimeDirectory(*m_fixture); }
    void verifyNothingLeft();
    QString connectTunnel();
    bool listenAgain();

    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

void TestOpenvpnTunnel::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
    m_lab = std::make_unique<OpenvpnLab>();
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
}

void TestOpenvpnTunnel::init() {
    m_fixture = std::make_unique<HostFixture>();
    // The host runs inside the client namespace: its tunnel is the only way to the server.
    QVERIFY2(startHostInLab(*m_fixture, *m_lab).isRunning(), "the host did not start");
    QVERIFY2(listenAgain(), "no listening client of the new host");
}

// A fresh client of the current host, listening, past the first status event.
bool TestOpenvpnTunnel::listenAgain() {
    m_client = m_fixture->listeningClient();
    return m_client != nullptr;
}

void TestOpenvpnTunnel::cleanup() {
    m_client.reset();
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    verifyNothingLeft();
    m_fixture.reset();
}

void TestOpenvpnTunnel::verifyNothingLeft() {
    const QString left = labLeftovers(*m_lab, runtimeDirectory());
    QVERIFY2(left.isEmpty(), qPrintable(left));
}
void TestOpenvpnTunnel::connectCarryTrafficAndDisconnect() {
    const auto reply =
        m_client->callMethod("connect", connectArgument(OpenvpnLab::kPassword, m_lab->clientProfile()));
    QVERIFY(reply && reply->kind == Envelope::Kind::Success);
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
    QCOMPARE(vpnStatus(*m_client), QStringLiteral("connected"));

    // A bounded transfer to the server's end of the tunnel moves the counters both ways: the
    // flows add up to at least what went through, in whichever of them it fell. The flows
    // are summed until that much has been counted both ways; then a duration event must
    // still come, in order, after them.
    constexpr quint64 kEchoBytes = 256 * 1024;
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(int(kEchoBytes), &error), qPrintable(error));
    quint64 sent = 0, received = 0;
    const AwaitedEvents counted = eventsUntil(
        *m_client,
        [&](const OrderedMap &event) {
            if (eventType(event) == "flow") {
                sent += event.value("sent").toString().toULongLong();
                received += event.value("received").toString().toULongLong();
            }
            return sent >= kEchoBytes && received >= kEchoBytes;
        },
        QStringLiteral("flows that count the echoed bytes"), kTunnelUpLimitMs);
    QVERIFY2(counted.arrived(), qPrintable(QStringLiteral("%1\nsent %2, received %3")
                                               .arg(QString::fromUtf8(counted.missing))
                                               .arg(sent)
                                               .arg(received)));
    QVERIFY2(statusesOf(counted.events).isEmpty(), qPrintable(statusesOf(counted.events).join(u',')));
    const AwaitedEvents ticked = eventsUntil(
        *m_client, [](const OrderedMap &event) { return eventType(event) == "duration"; },
        QStringLiteral("a duration event"), kTunnelUpLimitMs);
    QVERIFY2(ticked.arrived(), ticked.failure());
    QVERIFY2(statusesOf(ticked.events).isEmpty(), qPrintable(statusesOf(ticked.events).join(u',')));

    const auto down = m_client->callMethod("disconnect");
    QVERIFY(down && down->kind == Envelope::Kind::Success);
    const AwaitedEvents after = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(after.arrived(), after.failure());
    QCOMPARE(statusesOf(after.events), (QStringList{"disconnecting", "disconnected"}));
    QVERIFY(failuresOf(up.events + counted.events + ticked.events + after.events).isEmpty());
    QVERIFY2(!m_fixture->host().log().contains(QString::fromLatin1(OpenvpnLab::kPassword)),
             "the password reached the host's log");
}

void TestOpenvpnTunnel::wrongPasswordIsReported() {
    const QString wrong = QStringLiteral("not-the-password-91c2");
    const auto reply = m_client->callMethod("connect", connectArgument(wrong, m_lab->clientProfile()));
    QVERIFY(reply && reply->kind == Envelope::Kind::Success);
    const AwaitedEvents events = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(events.arrived(), events.failure());
    // openvpn may exit on the refusal before the host has begun to stop it, or after.
    const QString statuses = statusesOf(events.events).join(u',');
    QVERIFY2(statuses == "connecting,disconnected" || statuses == "connecting,disconnecting,disconnected",
             qPrintable(statuses));
    QVERIFY2(!logsOf(events.events).filter("AUTH_FAILED").isEmpty(),
             qPrintable(logsOf(events.events).join(u'\n')));
    // The refusal, not openvpn's exit that follows it, is the reason.
    const QString problem = failureProblem(events.events, channel::names::kAuthFailed.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(!m_fixture->host().log().contains(wrong), "the password reached the host's log");
}

// Connects the current client with the lab's profile; what went wrong, or empty.
QString TestOpenvpnTunnel::connectTunnel() {
    const auto reply =
        m_client->callMethod("connect", connectArgument(OpenvpnLab::kPassword, m_lab->clientProfile()));
    if (!succeeded(reply))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    if (!up.arrived())
        return QString::fromUtf8(up.missing);
    if (statusesOf(up.events) != QStringList{"connecting", "connected"})
        return QStringLiteral("statuses on the way up: ") + statusesOf(up.events).join(u',');
    return {};
}

// The rebuilt config must mean to openvpn what the profile meant: quoting, dashes, comments,
// CRLF line ends and <connection> blocks all reach a working tunnel.
void TestOpenvpnTunnel::profileVariantsConnect_data() {
    QTest::addColumn<QString>("extra");
    QTest::newRow("quoted name check") << "verify-x509-name \"orbisgate-test-server\" name\n";
    QTest::newRow("dashes, comments, single quotes")
        << "--data-ciphers 'AES-256-GCM:AES-128-GCM' # strong only\n; comment\n"
           "--tls-version-min 1.2 or-highest\n";
    QTest::newRow("crlf") << "keepalive 10 60\r\nverb 4\r\n";
    QTest::newRow("connection block") << "<connection>\nremote 10.231.0.1 1194 udp\n</connection>\n";
}

void TestOpenvpnTunnel::profileVariantsConnect() {
    QFETCH(QString, extra);
    const QString problem = connectThenDisconnect(
        *m_client, connectArgument(OpenvpnLab::kPassword, m_lab->clientProfile() + extra), m_fixture->host());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Compression is allowed in a profile only because the host forbids it: openvpn refuses
// the pair and exits, which the client hears about in openvpn's own words.
void TestOpenvpnTunnel::openvpnExitIsReported() {
    const auto reply = m_client->callMethod(
        "connect",
        connectArgument(OpenvpnLab::kPassword, m_lab->clientProfile() + "proto tcp-client\nfragment 1300\n"));
    QVERIFY(reply && reply->kind == Envelope::Kind::Success);
    const AwaitedEvents events = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), (QStringList{"connecting", "disconnected"}));
    const QStringList logs = logsOf(events.events);
    QVERIFY2(logs.filter("exited with code 1").size() == 1, qPrintable(logs.join(u'\n')));
    QVERIFY2(!logs.filter("--fragment can only be used with --proto udp").isEmpty(),
             qPrintable(logs.join(u'\n')));
    const QString problem = failureProblem(events.events, channel::names::kServerUnreachable.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestOpenvpnTunnel::reconnectIsReasserting() {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<int> pids = OpenvpnLab::openvpnProcesses(runtimeDirectory());
    QCOMPARE(pids.size(), 1);
    ::kill(pids.constFirst(), SIGUSR1); // what a ping-restart does: reconnect, asking for the password again
    const AwaitedEvents events = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), (QStringList{"reasserting", "connected"}));
    QVERIFY(failuresOf(events.events).isEmpty()); // openvpn brought it back
}

// openvpn ends while the tunnel is up and nobody asked: the tunnel was dropped.
void TestOpenvpnTunnel::lostTunnelIsDropped() {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QList<int> pids = OpenvpnLab::openvpnProcesses(runtimeDirectory());
    QCOMPARE(pids.size(), 1);
    ::kill(pids.constFirst(), SIGTERM);
    const AwaitedEvents events = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(events.arrived(), events.failure());
    const QString dropped = failureProblem(events.events, channel::names::kDropped.toString());
    QVERIFY2(dropped.isEmpty(), qPrintable(dropped));
}

void TestOpenvpnTunnel::slowConnectIsAbandoned() {
    QCOMPARE(m_fixture->host().stop(), 0);
    QVERIFY2(startHostInLab(*m_fixture, *m_lab, {"--openvpn-connect-timeout", "2"}).isRunning(),
             "the host did not start");
    QVERIFY2(listenAgain(), "no listening client of the new host");
    // Nobody answers at this address on the link.
    QVariant argument = connectArgument(OpenvpnLab::kPassword, m_lab->clientProfile());
    auto map = argument.value<OrderedMap>();
    map.insert(QStringLiteral("Server"), QStringLiteral("10.231.0.99"));
    QVERIFY(succeeded(m_client->callMethod("connect", QVariant::fromValue(map))));
    const AwaitedEvents events = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), (QStringList{"connecting", "disconnecting", "disconnected"}));
    QVERIFY2(!logsOf(events.events).filter("no tunnel after").isEmpty(), qPrintable(m_fixture->host().log()));
    const QString problem = failureProblem(events.events, channel::names::kTimedOut.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestOpenvpnTunnel::hostExitTakesTheTunnelDown() {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(m_fixture->host().stop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(OpenvpnLab::openvpnProcesses(runtimeDirectory()).isEmpty(), kTunnelDownLimitMs);
}

void TestOpenvpnTunnel::nextHostCleansUpAfterACrash() {
    const QString problem = connectTunnel();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_fixture->host().sendSignal(SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fixture->host().isRunning(), kTunnelDownLimitMs);
    // openvpn dies with the host (its parent-death signal), and its tun device with it; its
    // files stay behind.
    QTRY_VERIFY_WITH_TIMEOUT(OpenvpnLab::openvpnProcesses(runtimeDirectory()).isEmpty(), kTunnelDownLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_lab->runInClient({"ip", "link", "show", "dev", "orbisgate0"}) != 0,
                             kTunnelDownLimitMs);
    QVERIFY(QFile::exists(QDir(runtimeDirectory()).filePath("client.conf")));

    QVERIFY(startHostInLab(*m_fixture, *m_lab).isRunning());
    verifyNothingLeft();
    QVERIFY2(listenAgain(), "no listening client of the new host");
    const QString again = connectTunnel();
    QVERIFY2(again.isEmpty(), qPrintable(again));
}

void TestOpenvpnTunnel::deniedProfileRunsNothing_data() {
    QTest::addColumn<QString>("directive"); // CANARY stands for a path nothing may create or read
    QTest::addColumn<QString>("named");
    QTest::newRow("up") << "up \"/usr/bin/touch CANARY\""
                        << "\"up\"";
    QTest::newRow("plugin") << "plugin /usr/lib/x86_64-linux-gnu/openvpn/plugins/openvpn-plugin-down-root.so "
                               "\"/usr/bin/touch CANARY\""
                            << "\"plugin\"";
    QTest::newRow("auth-user-pass file") << "auth-user-pass CANARY"
                                         << "\"auth-user-pass\"";
    QTest::newRow("tls-crypt file") << "tls-crypt CANARY"
                                    << "\"tls-crypt\"";
    QTest::newRow("config") << "config CANARY"
                            << "\"config\"";
    QTest::newRow("setenv") << "setenv LD_PRELOAD CANARY"
                            << "\"setenv\"";
}

void TestOpenvpnTunnel::deniedProfileRunsNothing() {
    QFETCH(QString, directive);
    QFETCH(QString, named);
    const QString canary = m_fixture->directory() + QStringLiteral("/canary");
    const QString profile =
        m_lab->clientProfile() + directive.replace(QLatin1String("CANARY"), canary) + u'\n';
    const auto reply = m_client->callMethod("connect", connectArgument(OpenvpnLab::kPassword, profile));
    QVERIFY(reply && reply->kind == Envelope::Kind::Success);
    const AwaitedEvents events = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), (QStringList{"connecting", "disconnected"}));
    const QStringList logs = logsOf(events.events);
    QCOMPARE(logs.size(), 1);
    QVERIFY2(logs.constFirst().contains(named), qPrintable(logs.constFirst()));
    const QString problem = failureProblem(events.events, channel::names::kProfileRefused.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The reason names what was refused, as the log line does.
    QCOMPARE(failuresOf(events.events).constFirst().value("message").toString(), logs.constFirst());
    QVERIFY(!QFile::exists(canary));
    QVERIFY(!QFile::exists(QDir(runtimeDirectory()).filePath("client.conf")));
}

// What ordinary profiles carry and the host drops is named in the log and never reaches openvpn,
// even where openvpn itself would have acted on it ("setenv opt" of a known option applies it).
void TestOpenvpnTunnel::droppedOptionsAreLoggedAndDoNothing() {
    const QString canary = m_fixture->directory() + QStringLiteral("/canary");
    const QString profile =
        m_lab->clientProfile() + QStringLiteral("setenv opt writepid %1\nlog-append %1\nscript-security 2\n"
                                                "up /etc/openvpn/update-resolv-conf\nauth-nocache\n")
                                     .arg(canary);
    const auto reply = m_client->callMethod("connect", connectArgument(OpenvpnLab::kPassword, profile));
    QVERIFY(reply && reply->kind == Envelope::Kind::Success);
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(up.arrived(), up.failure());
    QVERIFY2(statusesOf(up.events) == (QStringList{"connecting", "connected"}),
             qPrintable(m_fixture->host().log()));
    // The notes of dropped lines name their line; the host's added defaults have notes of their own.
    const QStringList notes = logsOf(up.events).filter(QStringLiteral("openvpn profile: line "));
    QCOMPARE(notes.size(), 5);
    for (const char *named :
         {"\"writepid\"", "\"log-append\"", "\"script-security\"", "\"up\"", "\"auth-nocache\""})
        QVERIFY2(notes.filter(QLatin1String(named)).size() == 1, qPrintable(notes.join(u'\n')));
    QVERIFY(!QFile::exists(canary));
    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
    QVERIFY(!QFile::exists(canary));
}

// Refused before openvpn could run: a long password would otherwise spill past the 1024-byte
// management line into a command of its own, or come back in openvpn's ERROR answer.
void TestOpenvpnTunnel::credentialsPastTheLimitsStartNothing() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    verifyCredentialRefusal(*m_client, m_fixture->host(),
                            credentialArgument(QString::fromLatin1(OpenvpnLab::kServerAddress), username,
                                               password, m_lab->clientProfile()));
    QVERIFY(OpenvpnLab::openvpnProcesses(runtimeDirectory()).isEmpty());
    QVERIFY(!QFile::exists(QDir(runtimeDirectory()).filePath("client.conf")));
    QVERIFY(!m_fixture->host().log().contains("openvpn: starting"));
}

QTEST_GUILESS_MAIN(TestOpenvpnTunnel)
#include "tst_openvpnTunnel.moc"
