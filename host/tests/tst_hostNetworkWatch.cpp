// What of a network namespace's changes the host takes for a change of network, on the real
// kernel: the host (simulated tunnel) runs in a namespace of its own with dummy links, and a
// batch of changes is made there at once, as a network manager makes them. Needs root.

#include "hostTestFixture.h"
#include "openvpnLab.h"

#include <QFile>

#include <unistd.h>

namespace {

const QString kWhy = QStringLiteral("network changed: reconnecting");

// The changes the host accepted, from its log: one line each.
QStringList acceptedChanges(const QString &log) {
    QStringList changes;
    for (const QString &line : log.split(u'\n')) {
        const qsizetype at = line.indexOf(QLatin1String("network watch: "));
        if (at >= 0 && !line.contains(QLatin1String("following links")))
            changes << line.mid(at + 15);
    }
    return changes;
}

} // namespace

class TestHostNetworkWatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aBatchOfChangesIsOneReconnect_data();
    void aBatchOfChangesIsOneReconnect();

private:
    QString makeNamespace();
    int ip(const QStringList &arguments) {
        return OpenvpnLab::run(QStringList{"ip", "-n", m_namespace} + arguments);
    }

    QString m_namespace = QStringLiteral("ogwatch-%1").arg(::getpid());
    bool m_namespaceMade = false;
    std::unique_ptr<HostFixture> m_fixture;
};

// A LAN link (a veth pair: it needs no module) with three addresses, the last two secondary,
// and a default route; and a tun device with the tunnel device's name.
QString TestHostNetworkWatch::makeNamespace() {
    if (OpenvpnLab::run({"ip", "netns", "add", m_namespace}) != 0)
        return QStringLiteral("cannot add the namespace %1").arg(m_namespace);
    m_namespaceMade = true;
    const QList<QStringList> steps{{"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"},
                                   {"link", "set", "lan1", "up"},
                                   {"link", "set", "lan0", "up"},
                                   {"addr", "add", "10.77.0.2/24", "dev", "lan0"},
                                   {"addr", "add", "10.77.0.3/24", "dev", "lan0"},
                                   {"addr", "add", "10.77.0.4/24", "dev", "lan0"},
                                   {"route", "add", "default", "via", "10.77.0.1"},
                                   {"tuntap", "add", "dev", "orbisgate0", "mode", "tun"},
                                   {"link", "set", "orbisgate0", "up"},
                                   {"addr", "add", "10.88.0.2/24", "dev", "orbisgate0"}};
    for (const QStringList &step : steps) {
        if (ip(step) != 0)
            return step.join(u' ');
    }
    return {};
}

void TestHostNetworkWatch::init() {
    const QString problem = makeNamespace();
    if (!problem.isEmpty()) {
        cleanup();
        QFAIL(qPrintable(problem));
    }
    m_fixture = std::make_unique<HostFixture>();
    VpnHostProcess &host =
        m_fixture->startHost({"--driver", "simulated"}, {"ip", "netns", "exec", m_namespace});
    QVERIFY2(host.isRunning(), qPrintable(host.log()));
}

void TestHostNetworkWatch::cleanup() {
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    m_fixture.reset();
    if (m_namespaceMade)
        OpenvpnLab::run({"ip", "netns", "del", m_namespace});
    m_namespaceMade = false;
}

void TestHostNetworkWatch::aBatchOfChangesIsOneReconnect_data() {
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QStringList>("accepted"); // the changes the host takes, in order
    // Each batch ends in a change that counts, after which nothing before it can still come. The
    // tunnel has just come up, so only what goes counts (see TunnelRecovery): the batches take
    // things away.
    QTest::newRow("two addresses go")
        << "addr del 10.77.0.3/24 dev lan0\naddr del 10.77.0.4/24 dev lan0\n"
        << QStringList{"an address removed from lan0", "an address removed from lan0"};
    QTest::newRow("the tunnel device's own changes")
        << "link set orbisgate0 down\nlink set orbisgate0 up\naddr add 10.88.0.3/24 dev orbisgate0\n"
           "route add 0.0.0.0/1 dev orbisgate0\nroute add default dev orbisgate0 metric 50\n"
           "addr del 10.88.0.2/24 dev orbisgate0\nlink del orbisgate0\naddr del 10.77.0.4/24 dev lan0\n"
        << QStringList{"an address removed from lan0"};
    QTest::newRow("routes that are not a default route")
        << "route add 10.231.0.1/32 via 10.77.0.1\nroute add 10.99.0.0/16 via 10.77.0.1\n"
           "route del 10.231.0.1/32 via 10.77.0.1\nlink set lan0 down\n"
        << QStringList{"lan0 went down", "lan1 went down"}; // its peer loses its carrier
    QTest::newRow("loopback up and down") << "link set lo up\nlink set lo down\n"
                                             "addr del 10.77.0.4/24 dev lan0\n"
                                          << QStringList{"an address removed from lan0"};
}

void TestHostNetworkWatch::aBatchOfChangesIsOneReconnect() {
    QFETCH(QString, batch);
    QFETCH(QStringList, accepted);
    const auto client = m_fixture->listeningClient();
    QVERIFY(client);
    QVERIFY(succeeded(
        client->callMethod(QStringLiteral("connect"), connectArgument(QStringLiteral("vpn.example.test")))));
    const AwaitedEvents up = eventsUntilStatus(*client, QStringLiteral("connected"));
    QVERIFY2(up.arrived(), up.failure());

    const QString file = m_fixture->directory() + QStringLiteral("/changes.ip");
    QFile changes(file);
    QVERIFY(changes.open(QIODevice::WriteOnly));
    changes.write(batch.toUtf8());
    changes.close();
    QCOMPARE(ip({"-batch", file}), 0);

    const AwaitedEvents back = eventsUntilStatus(*client, QStringLiteral("connected"));
    QVERIFY2(back.arrived(), qPrintable(QString::fromUtf8(back.missing) + m_fixture->host().log()));
    QCOMPARE(statusesOf(back.events), (QStringList{"reasserting", "connected"}));
    QCOMPARE(logsOf(back.events).count(kWhy), 1);
    // The host writes its reasons before the event; the pipe from it is read as events come.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->host().log().contains(QLatin1String("reconnecting (first:")), 10000);
    QVERIFY2(acceptedChanges(m_fixture->host().log()) == accepted,
             qPrintable(acceptedChanges(m_fixture->host().log()).join(u'|')));
}

QTEST_GUILESS_MAIN(TestHostNetworkWatch)
#include "tst_hostNetworkWatch.moc"
