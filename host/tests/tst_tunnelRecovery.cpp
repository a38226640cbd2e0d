// A tunnel that follows the machine: the real host in the lab's client namespace, a real openvpn
// server over UDP and over TCP, and a stand-in logind on a private system bus. After a change of
// network or a resume the host restarts the connection by itself; no client call is made.

#include "labHostFixture.h"
#include "privateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>

using channel::OrderedMap;

namespace {

// The bound from the change to traffic through the tunnel again. Over TCP the old
// connection goes silent, and openvpn alone would wait for the lab's 60-s ping timeout.
constexpr int kBackWithinMs = 10000;
constexpr int kHostWatchLimitMs = 10000;
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kRoamedAddress = QStringLiteral("10.231.0.7/24");

enum class Change { Roam, LinkDownAndUp, Resume };

} // namespace

Q_DECLARE_METATYPE(Change)

class TestTunnelRecovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void tunnelComesBackByItself_data();
    void tunnelComesBackByItself();
    void networkThatStaysDownEndsTheTunnel_data();
    void networkThatStaysDownEndsTheTunnel();

private:
    QString setUp(const QString &protocol, const QStringList &hostArguments = {});
    QString connectTunnel();
    void announceSleep(bool sleeping);
    int inClient(const QStringList &ipArguments);

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QDBusConnection> m_logind;
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

void TestTunnelRecovery::initTestCase() {
    // The lab is part of the test: without it the test fails rather than skips.
    const QString missing = OpenvpnLab::unavailableReason();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// A lab of its own for each case (the cases change its client's link and address), a bus with
// logind's name taken, and a host that follows both; what went wrong, or empty.
QString TestTunnelRecovery::setUp(const QString &protocol, const QStringList &hostArguments) {
    QString error;
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->start(&error))
        return error;
    m_logind = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus->address(), "logind"));
    if (!m_logind->registerService(kLogind))
        return QStringLiteral("the stand-in logind cannot take its name: %1")
            .arg(m_logind->lastError().message());
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setProtocol(protocol);
    if (!m_lab->setUp(&error))
        return error;
    // A default route for roaming to take away and put back.
    if (inClient({"route", "add", "default", "via", OpenvpnLab::kServerAddress}) != 0)
        return QStringLiteral("cannot add a default route in the client namespace");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->address().toUtf8());
    m_fixture = std::make_unique<HostFixture>();
    VpnHostProcess &host = startHostInLab(*m_fixture, *m_lab, hostArguments);
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!host.isRunning())
        return QStringLiteral("the host did not start");
    // Its answer about logind comes after its subscription to the signal.
    QDeadlineTimer deadline(kHostWatchLimitMs);
    while (!host.log().contains("following logind's PrepareForSleep") && !deadline.hasExpired())
        QTest::qWait(20);
    if (!host.log().contains("following logind's PrepareForSleep") ||
        !host.log().contains("network watch: following"))
        return QStringLiteral("the host does not watch the network and logind:\n") + host.log();
    m_client = m_fixture->listeningClient();
    return m_client ? QString() : QStringLiteral("no listening client");
}

void TestTunnelRecovery::cleanup() {
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
    m_fixture.reset();
    m_lab.reset();
    m_logind.reset();
    QDBusConnection::disconnectFromBus("logind");
    m_bus.reset();
}

int TestTunnelRecovery::inClient(const QStringList &ipArguments) {
    return OpenvpnLab::run(QStringList{"ip", "-n", m_lab->clientNamespace()} + ipArguments);
}

QString TestTunnelRecovery::connectTunnel() {
    return connectLabTunnel(*m_client, *m_lab, m_fixture->host());
}

void TestTunnelRecovery::announceSleep(bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    QVERIFY(m_logind->send(signal));
    // A call after it on the same connection: once answered, the signal has left.
    QVERIFY(m_logind->interface()->isServiceRegistered(kLogind).value());
}

void TestTunnelRecovery::tunnelComesBackByItself_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("why"); // the log event that says why
    // At most one for each burst of changes. The link's second burst, when it comes back, may
    // find openvpn already through on its own retry, which leaves nothing to do.
    QTest::addColumn<int>("mostReconnects");
    for (const char *protocol : {"udp", "tcp"}) {
        const QString network = QStringLiteral("network changed: reconnecting");
        QTest::addRow("%s, address replaced", protocol) << protocol << Change::Roam << network << 1;
        QTest::addRow("%s, link down and up", protocol) << protocol << Change::LinkDownAndUp << network << 2;
        QTest::addRow("%s, resume from sleep", protocol)
            << protocol << Change::Resume << QStringLiteral("resumed from sleep: reconnecting") << 1;
    }
}

void TestTunnelRecovery::tunnelComesBackByItself() {
    QFETCH(QString, protocol);
    QFETCH(Change, change);
    QFETCH(QString, why);
    QFETCH(int, mostReconnects);
    const QString problem = setUp(protocol);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString up = connectTunnel();
    QVERIFY2(up.isEmpty(), qPrintable(up));

    const QString link = m_lab->clientInterface();
    QList<OrderedMap> events;
    QElapsedTimer sinceChange;
    sinceChange.start();
    switch (change) {
    case Change::Roam: {
        // In one go, as a network manager does it: the old address goes (and the default route
        // through it with it), a new one comes, and the default route is set again.
        const QString batch = m_fixture->directory() + QStringLiteral("/roam.ip");
        QFile file(batch);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("addr del 10.231.0.2/24 dev %1\naddr add %2 dev %1\nroute add default via %3\n")
                .arg(link, kRoamedAddress, QLatin1String(OpenvpnLab::kServerAddress))
                .toUtf8());
        file.close();
        QCOMPARE(inClient({"-batch", batch}), 0);
        break;
    }
    case Change::LinkDownAndUp: {
        QCOMPARE(inClient({"link", "set", link, "down"}), 0);
        // Up again only once the host has acted on the loss.
        const AwaitedEvents lost = eventsUntilStatus(*m_client, "reasserting", kBackWithinMs);
        QVERIFY2(lost.arrived(),
                 qPrintable(QString::fromUtf8(lost.missing) + u'\n' + m_fixture->host().log()));
        events += lost.events;
        QCOMPARE(inClient({"link", "set", link, "up"}), 0);
        break;
    }
    case Change::Resume:
        announceSleep(true);
        announceSleep(false);
        break;
    }

    const AwaitedEvents back = eventsUntilStatus(
        *m_client, "connected", int(std::max<qint64>(kBackWithinMs - sinceChange.elapsed(), 0)));
    events += back.events;
    QVERIFY2(back.arrived(), qPrintable(QString::fromUtf8(back.missing) + u'\n' + m_fixture->host().log()));
    QCOMPARE(statusesOf(events), (QStringList{"reasserting", "connected"}));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));
    QVERIFY2(sinceChange.elapsed() <= kBackWithinMs,
             qPrintable(QStringLiteral("traffic again only after %1 ms").arg(sinceChange.elapsed())));
    const qsizetype reconnects = logsOf(events).count(why);
    QVERIFY2(reconnects >= 1 && reconnects <= mostReconnects, qPrintable(logsOf(events).join(u'\n')));
    QVERIFY(failuresOf(events).isEmpty());
}

// The link goes down and stays down: the tunnel gives up after the connect timeout, with a reason,
// instead of waiting for openvpn's ping timeout.
void TestTunnelRecovery::networkThatStaysDownEndsTheTunnel_data() {
    QTest::addColumn<QString>("protocol");
    QTest::newRow("udp") << "udp";
    QTest::newRow("tcp") << "tcp";
}

void TestTunnelRecovery::networkThatStaysDownEndsTheTunnel() {
    QFETCH(QString, protocol);
    constexpr int kConnectTimeoutS = 3;
    const QString problem = setUp(protocol, {"--openvpn-connect-timeout", QString::number(kConnectTimeoutS)});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString up = connectTunnel();
    QVERIFY2(up.isEmpty(), qPrintable(up));

    QCOMPARE(inClient({"link", "set", m_lab->clientInterface(), "down"}), 0);
    const AwaitedEvents events =
        eventsUntilStatus(*m_client, "disconnected", kConnectTimeoutS * 1000 + kTunnelDownLimitMs);
    QVERIFY2(events.arrived(),
             qPrintable(QString::fromUtf8(events.missing) + u'\n' + m_fixture->host().log()));
    QCOMPARE(statusesOf(events.events), (QStringList{"reasserting", "disconnecting", "disconnected"}));
    QVERIFY2(logsOf(events.events).contains("network changed: reconnecting"),
             qPrintable(m_fixture->host().log()));
    const QString failure = failureProblem(events.events, channel::names::kDropped.toString());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(!logsOf(events.events).filter("did not come back within 3 s").isEmpty(),
             qPrintable(logsOf(events.events).join(u'\n')));
}

QTEST_GUILESS_MAIN(TestTunnelRecovery)
#include "tst_tunnelRecovery.moc"
