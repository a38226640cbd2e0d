// The host's watch of logind's sleep signal, on the simulated tunnel: a private system bus with a
// stand-in logind, or none at all. Without a bus or logind the host runs and says so once.

#include "hostTestFixture.h"
#include "privateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

constexpr int kHostLogLimitMs = 10000;
const QString kLogind = QStringLiteral("org.freedesktop.login1");

// Sends PrepareForSleep from this connection, and makes sure it has left before returning: the
// answer to a later call on the same connection comes after it.
bool announceSleep(QDBusConnection &connection, bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return connection.send(signal) && connection.interface()->isServiceRegistered(kLogind).isValid();
}

// The host's log once it holds this text, or the log so far after the limit.
QString logOnceItSays(VpnHostProcess &host, const QString &text) {
    QDeadlineTimer deadline(kHostLogLimitMs);
    while (!host.log().contains(text) && !deadline.hasExpired())
        QTest::qWait(20);
    return host.log();
}

} // namespace

class TestHostSleepWatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void withoutLogindTheHostRunsAndSaysSoOnce_data();
    void withoutLogindTheHostRunsAndSaysSoOnce();
    void resumeFromALateLogindReassertsTheTunnel();
    void sleepSignalOfAnotherPeerIsIgnored();

private:
    VpnHostProcess &startHost(const QString &busAddress);
    QString connectTunnel(RawChannelClient &client);

    PrivateBus m_bus;
    std::unique_ptr<HostFixture> m_fixture;
};

void TestHostSleepWatch::init() {
    QString error;
    QVERIFY2(m_bus.address().isEmpty() ? m_bus.start(&error) : true, qPrintable(error));
    m_fixture = std::make_unique<HostFixture>();
}

void TestHostSleepWatch::cleanup() {
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("another"));
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    m_fixture.reset();
}

VpnHostProcess &TestHostSleepWatch::startHost(const QString &busAddress) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.toUtf8());
    VpnHostProcess &host = m_fixture->startHost({"--driver", "simulated"});
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return host;
}

QString TestHostSleepWatch::connectTunnel(RawChannelClient &client) {
    if (!succeeded(client.callMethod(QStringLiteral("connect"),
                                     connectArgument(QStringLiteral("vpn.example.test")))))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents up = eventsUntilStatus(client, QStringLiteral("connected"));
    return up.arrived() ? QString() : QString::fromUtf8(up.missing);
}

void TestHostSleepWatch::withoutLogindTheHostRunsAndSaysSoOnce_data() {
    QTest::addColumn<bool>("withBus");
    QTest::addColumn<QString>("said");
    QTest::newRow("no system bus") << false << "sleep watch: no system bus";
    QTest::newRow("a bus without logind") << true << "sleep watch: logind does not run";
}

void TestHostSleepWatch::withoutLogindTheHostRunsAndSaysSoOnce() {
    QFETCH(bool, withBus);
    QFETCH(QString, said);
    const QString nowhere =
        QStringLiteral("unix:path=") + m_fixture->directory() + QStringLiteral("/no-bus-here");
    VpnHostProcess &host = startHost(withBus ? m_bus.address() : nowhere);
    QVERIFY2(host.isRunning(), qPrintable(host.log()));
    const QString log = logOnceItSays(host, said);
    QCOMPARE(log.count(said), 1);
    QCOMPARE(log.count(QStringLiteral("sleep watch:")), 1);
    QVERIFY2(!log.contains("warning:") && !log.contains("error:"), qPrintable(log));
    // And the host serves as ever.
    const auto client = m_fixture->listeningClient();
    QVERIFY(client);
    const QString up = connectTunnel(*client);
    QVERIFY2(up.isEmpty(), qPrintable(up));
}

// The host subscribed before logind took its name: the bus follows the name, so a logind that
// starts later is heard all the same.
void TestHostSleepWatch::resumeFromALateLogindReassertsTheTunnel() {
    VpnHostProcess &host = startHost(m_bus.address());
    QVERIFY2(logOnceItSays(host, "logind does not run").contains("logind does not run"),
             qPrintable(host.log()));
    const auto client = m_fixture->listeningClient();
    QVERIFY(client);
    const QString up = connectTunnel(*client);
    QVERIFY2(up.isEmpty(), qPrintable(up));

    QDBusConnection logind = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("logind"));
    QVERIFY2(logind.registerService(kLogind), qPrintable(logind.lastError().message()));
    QVERIFY(announceSleep(logind, true));
    QVERIFY(announceSleep(logind, false));
    const AwaitedEvents back = eventsUntilStatus(*client, QStringLiteral("connected"));
    QVERIFY2(back.arrived(), back.failure());
    QCOMPARE(statusesOf(back.events), (QStringList{"reasserting", "connected"}));
    QVERIFY2(logsOf(back.events).contains("resumed from sleep: reconnecting"),
             qPrintable(logsOf(back.events).join(u'\n')));
}

// Anyone on the system bus may send a signal that looks like logind's; only logind's counts.
void TestHostSleepWatch::sleepSignalOfAnotherPeerIsIgnored() {
    QDBusConnection logind = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("logind"));
    QVERIFY2(logind.registerService(kLogind), qPrintable(logind.lastError().message()));
    VpnHostProcess &host = startHost(m_bus.address());
    QVERIFY2(logOnceItSays(host, "following logind").contains("following logind"), qPrintable(host.log()));
    const auto client = m_fixture->listeningClient();
    QVERIFY(client);
    const QString up = connectTunnel(*client);
    QVERIFY2(up.isEmpty(), qPrintable(up));

    QDBusConnection another = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("another"));
    QVERIFY(another.isConnected());
    QVERIFY(announceSleep(another, false));
    // logind's own signal, sent after it, marks when the other one has been read.
    QVERIFY(announceSleep(logind, true));
    const QString log = logOnceItSays(host, "sleep watch: going to sleep");
    QVERIFY2(log.contains("sleep watch: going to sleep"), qPrintable(log));
    QVERIFY2(!log.contains("resumed"), qPrintable(log));
    QCOMPARE(vpnStatus(*client), QStringLiteral("connected"));
}

QTEST_GUILESS_MAIN(TestHostSleepWatch)
#include "tst_hostSleepWatch.moc"
