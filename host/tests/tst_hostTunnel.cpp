// The tunnel over the real host process: the methods, the status events in order, the
// flow and duration cadence, the simulated failures, and the listeners.

#include "channelNames.h"
#include "hostTestFixture.h"

#include <QFile>

using channel::Envelope;
using channel::OrderedMap;

class TestHostTunnel : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fixture = std::make_unique<HostFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void connectFollowAndDisconnect();
    void simulatedFailures_data();
    void simulatedFailures();
    void connectWhileUpIsRefused();
    void everyListenerGetsEvents();
    void tunnelOutlivesItsClient();
    void sigtermTakesTheTunnelDown();

private:
    std::unique_ptr<HostFixture> m_fixture;
};

void TestHostTunnel::connectFollowAndDisconnect()
{
    HostProcess &host = m_fixture->startHost({"--sim-upload-rate", "3000", "--sim-download-rate", "30000"});
    auto client = m_fixture->client();

    QCOMPARE(client->callMethod("getVpnStatus")->result, QVariant("disconnected"));
    const auto listened = client->callEvents("listen");
    QVERIFY(listened && listened->kind == Envelope::Kind::Success && !listened->result.isValid());
    // A new listener is told the current state first.
    const auto first = client->nextEvent(2000);
    QVERIFY(first && isStatusEvent(*first, "disconnected"));

    const QString secret = QStringLiteral("never-in-the-log-7f3a");
    const auto connected = client->callMethod("connect", connectArgument("vpn1.example", secret));
    QVERIFY(connected && connected->kind == Envelope::Kind::Success && !connected->result.isValid());

    const QList<OrderedMap> upEvents = eventsUntilStatus(*client, "connected");
    QCOMPARE(statusesOf(upEvents), (QStringList{"connecting", "connected"}));
    QVERIFY(std::any_of(upEvents.cbegin(), upEvents.cend(), [](const OrderedMap &e) {
        return eventType(e) == "log" && e.value("log").toString().contains("vpn1.example");
    }));
    QCOMPARE(client->callMethod("getVpnStatus")->result, QVariant("connected"));

    // Flow every third of a second, duration every second, counted on a grid from connecting.
    const QList<OrderedMap> upTraffic = client->eventsWithin(2200);
    QList<OrderedMap> flows, durations;
    for (const OrderedMap &event : upTraffic) {
        if (eventType(event) == "flow")
            flows << event;
        else if (eventType(event) == "duration")
            durations << event;
    }
    QVERIFY2(flows.size() >= 5 && flows.size() <= 7, qPrintable(QString::number(flows.size())));
    // Each flow is what moved in its third of a second: 1000 and 10000 bytes at these rates.
    // A late tick carries more and the next one less, so the rates are checked on the sum.
    qint64 sent = 0, received = 0;
    for (const OrderedMap &flow : flows) {
        bool sentOk = false, receivedOk = false;
        sent += flow.value("sent").toString().toLongLong(&sentOk);
        received += flow.value("received").toString().toLongLong(&receivedOk);
        QVERIFY(sentOk && receivedOk);
    }
    QVERIFY2(qAbs(sent - 1000 * flows.size()) < 300 * flows.size(), qPrintable(QString::number(sent)));
    QVERIFY2(qAbs(received - 10000 * flows.size()) < 3000 * flows.size(), qPrintable(QString::number(received)));
    QCOMPARE(durations.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(durations[i].value("hour").toString(), QStringLiteral("0"));
        QCOMPARE(durations[i].value("minute").toString(), QStringLiteral("0"));
        QCOMPARE(durations[i].value("second").toString(), QString::number(i + 1));
    }

    const auto disconnected = client->callMethod("disconnect");
    QVERIFY(disconnected && disconnected->kind == Envelope::Kind::Success);
    QCOMPARE(statusesOf(eventsUntilStatus(*client, "disconnected")), (QStringList{"disconnecting", "disconnected"}));
    QCOMPARE(client->callMethod("getVpnStatus")->result, QVariant("disconnected"));
    for (const OrderedMap &event : client->eventsWithin(700))
        QVERIFY2(eventType(event) != "flow" && eventType(event) != "duration", "traffic after the tunnel went down");

    QVERIFY(!host.log().contains(secret));
}

void TestHostTunnel::simulatedFailures_data()
{
    QTest::addColumn<QStringList>("hostArguments");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("logText");

    QTest::newRow("server refuses") << QStringList{"--sim-refuse-server", "vpn1.example"}
                                    << QStringList{"connecting", "disconnected"} << "refused";
    QTest::newRow("authentication fails") << QStringList{"--sim-fail-auth"} << QStringList{"connecting", "disconnected"}
                                          << "authentication failed";
    QTest::newRow("tunnel dropped") << QStringList{"--sim-drop-after", "1"}
                                    << QStringList{"connecting", "connected", "disconnected"} << "lost";
}

void TestHostTunnel::simulatedFailures()
{
    QFETCH(QStringList, hostArguments);
    QFETCH(QStringList, statuses);
    QFETCH(QString, logText);

    m_fixture->startHost(hostArguments);
    auto client = m_fixture->client();
    QVERIFY(client->callEvents("listen"));
    QVERIFY(client->nextEvent(2000)); // the current state
    QCOMPARE(client->callMethod("connect", connectArgument("vpn1.example"))->kind, Envelope::Kind::Success);

    const QList<OrderedMap> events = eventsUntilStatus(*client, "disconnected");
    QCOMPARE(statusesOf(events), statuses);
    QVERIFY(std::any_of(events.cbegin(), events.cend(),
                        [&](const OrderedMap &e) { return eventType(e) == "log" && e.value("log").toString().contains(logText); }));
    QCOMPARE(client->callMethod("getVpnStatus")->result, QVariant("disconnected"));
}

void TestHostTunnel::connectWhileUpIsRefused()
{
    m_fixture->startHost();
    auto client = m_fixture->client();
    QVERIFY(client->callEvents("listen"));
    QCOMPARE(client->callMethod("connect", connectArgument("vpn1.example"))->kind, Envelope::Kind::Success);
    const auto again = client->callMethod("connect", connectArgument("vpn2.example"));
    QVERIFY(again);
    QCOMPARE(again->kind, Envelope::Kind::Error);
    QCOMPARE(again->code, QStringLiteral("BUSY"));
    QVERIFY(!eventsUntilStatus(*client, "connected").isEmpty());
}

void TestHostTunnel::everyListenerGetsEvents()
{
    m_fixture->startHost();
    auto first = m_fixture->client();
    auto second = m_fixture->client();
    auto caller = m_fixture->client(); // drives the tunnel without listening
    for (auto *listener : {first.get(), second.get()}) {
        QVERIFY(listener->callEvents("listen"));
        QVERIFY(listener->nextEvent(2000));
    }

    QCOMPARE(caller->callMethod("connect", connectArgument("vpn1.example"))->kind, Envelope::Kind::Success);
    QCOMPARE(statusesOf(eventsUntilStatus(*first, "connected")), (QStringList{"connecting", "connected"}));
    QCOMPARE(statusesOf(eventsUntilStatus(*second, "connected")), (QStringList{"connecting", "connected"}));
    QVERIFY(caller->eventsWithin(300).isEmpty());

    const auto cancelled = second->callEvents("cancel");
    QVERIFY(cancelled && cancelled->kind == Envelope::Kind::Success);
    const auto cancelledAgain = second->callEvents("cancel");
    QVERIFY(cancelledAgain && cancelledAgain->kind == Envelope::Kind::Error);
    QCOMPARE(cancelledAgain->code, QStringLiteral("error"));
    QCOMPARE(cancelledAgain->message, QVariant("No active stream to cancel"));

    QCOMPARE(caller->callMethod("disconnect")->kind, Envelope::Kind::Success);
    QCOMPARE(statusesOf(eventsUntilStatus(*first, "disconnected")), (QStringList{"disconnecting", "disconnected"}));
    // The cancelled listener may still hold events sent before its cancel, but none after it.
    const QList<OrderedMap> late = second->eventsWithin(500);
    QVERIFY(statusesOf(late).isEmpty());
}

void TestHostTunnel::tunnelOutlivesItsClient()
{
    m_fixture->startHost();
    {
        auto client = m_fixture->client();
        QVERIFY(client->callEvents("listen"));
        QCOMPARE(client->callMethod("connect", connectArgument("vpn1.example"))->kind, Envelope::Kind::Success);
        QVERIFY(!eventsUntilStatus(*client, "connected").isEmpty());
    }
    auto later = m_fixture->client();
    QCOMPARE(later->callMethod("getVpnStatus")->result, QVariant("connected"));
}

void TestHostTunnel::sigtermTakesTheTunnelDown()
{
    HostProcess &host = m_fixture->startHost({"--sim-disconnect-delay", "300"});
    auto client = m_fixture->client();
    QVERIFY(client->callEvents("listen"));
    QCOMPARE(client->callMethod("connect", connectArgument("vpn1.example"))->kind, Envelope::Kind::Success);
    QVERIFY(!eventsUntilStatus(*client, "connected").isEmpty());

    host.sendSignal(SIGTERM);
    QCOMPARE(statusesOf(eventsUntilStatus(*client, "disconnected")), (QStringList{"disconnecting", "disconnected"}));
    // The host exits on that one signal; a second one sent while it is exiting would meet the
    // default action again and kill it.
    QTRY_VERIFY_WITH_TIMEOUT(!host.isRunning(), 10000);
    QCOMPARE(host.stop(), 0);
    QVERIFY(client->waitForClosed(2000));
    QVERIFY(!QFile::exists(m_fixture->socketPath()));
}

QTEST_GUILESS_MAIN(TestHostTunnel)
#include "tst_hostTunnel.moc"
