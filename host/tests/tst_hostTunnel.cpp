// The tunnel over the real host process: the methods, the status events in order, the
// flow and duration cadence, the simulated failures, and the listeners.

#include "channelNames.h"
#include "hostTestFixture.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

using channel::Envelope;
using channel::OrderedMap;

class TestHostTunnel : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fixture = std::make_unique<HostFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void connectFollowAndDisconnect();
    void trafficStopsWhileDown();
    void swingingRatesStayInTheirBand();
    void simulatedFailures_data();
    void simulatedFailures();
    void abandonedConnectIsNoFailure();
    void connectWhileUpIsRefused();
    void keysItDoesNotKnowAreIgnored();
    void everyListenerGetsEvents();
    void tunnelOutlivesItsClient();
    void sigtermTakesTheTunnelDown();

private:
    std::unique_ptr<HostFixture> m_fixture;
};

namespace {

// The flow and duration events of these events, in order; the others left out.
QList<OrderedMap> trafficOf(const QList<OrderedMap> &events) {
    QList<OrderedMap> traffic;
    for (const OrderedMap &event : events) {
        if (eventType(event) == "flow" || eventType(event) == "duration")
            traffic << event;
    }
    return traffic;
}

// A counter of an event, which the host sends as decimal text; -1 when it is not one.
qint64 counterOf(const OrderedMap &event, const char *key) {
    bool ok = false;
    const qint64 value = event.value(QString::fromLatin1(key)).toString().toLongLong(&ok);
    return ok ? value : -1;
}

} // namespace

void TestHostTunnel::connectFollowAndDisconnect() {
    VpnHostProcess &host =
        m_fixture->startHost({"--sim-upload-rate", "3000", "--sim-download-rate", "30000"});
    auto client = m_fixture->client();

    QCOMPARE(vpnStatus(*client), QStringLiteral("disconnected"));
    const auto listened = client->callEvents("listen");
    QVERIFY(listened && listened->kind == Envelope::Kind::Success && !listened->result.isValid());
    // A new listener is told the current state first.
    const auto first = client->nextEvent(kFirstEventLimitMs);
    QVERIFY(first && isStatusEvent(*first, "disconnected"));

    const QString secret = QStringLiteral("never-in-the-log-7f3a");
    const auto connected = client->callMethod("connect", connectArgument("vpn1.example", secret));
    QVERIFY(connected && connected->kind == Envelope::Kind::Success && !connected->result.isValid());

    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
    QVERIFY(std::any_of(up.events.cbegin(), up.events.cend(), [](const OrderedMap &e) {
        return eventType(e) == "log" && e.value("log").toString().contains("vpn1.example");
    }));
    QCOMPARE(vpnStatus(*client), QStringLiteral("connected"));

    // A flow every third of a second and a duration every second, both from the host's own
    // tick count: three flows, then the duration of the second they complete, and so on.
    const AwaitedEvents twoSeconds = eventsUntil(
        *client,
        [](const OrderedMap &e) { return eventType(e) == "duration" && counterOf(e, "second") == 2; },
        "the duration event of the second second", kSimulatedStatusLimitMs);
    QVERIFY2(twoSeconds.arrived(), twoSeconds.failure());
    const QList<OrderedMap> traffic = trafficOf(twoSeconds.events);
    QStringList order;
    for (const OrderedMap &event : traffic)
        order << eventType(event);
    QCOMPARE(order, (QStringList{"flow", "flow", "flow", "duration", "flow", "flow", "flow", "duration"}));
    for (const int index : {3, 7}) {
        const OrderedMap &duration = traffic[index];
        QCOMPARE(duration.value("hour").toString(), QStringLiteral("0"));
        QCOMPARE(duration.value("minute").toString(), QStringLiteral("0"));
        QCOMPARE(duration.value("second").toString(), QString::number(index / 4 + 1));
    }
    // Each flow is what moved since the one before, read off one clock for both directions:
    // at these rates exactly ten times as much comes in as goes out. Two seconds of traffic
    // at 3000 bytes a second have gone out by the second duration (less a few ms of clock
    // granularity at either end).
    constexpr qint64 kClockSlackBytes = 3 * 10;
    qint64 sent = 0;
    for (const OrderedMap &event : traffic) {
        if (eventType(event) != "flow")
            continue;
        const qint64 flowSent = counterOf(event, "sent");
        const qint64 flowReceived = counterOf(event, "received");
        QVERIFY2(flowSent > 0, qPrintable(event.value("sent").toString()));
        QCOMPARE(flowReceived, 10 * flowSent);
        sent += flowSent;
    }
    QVERIFY2(sent >= 2 * 3000 - kClockSlackBytes, qPrintable(QString::number(sent)));

    const auto disconnected = client->callMethod("disconnect");
    QVERIFY(disconnected && disconnected->kind == Envelope::Kind::Success);
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
    QCOMPARE(vpnStatus(*client), QStringLiteral("disconnected"));
    QVERIFY(failuresOf(up.events + twoSeconds.events + down.events).isEmpty());

    QVERIFY(!host.log().contains(secret));
}

// With a swing the rate differs from one flow to the next, as on a real link, and stays within
// the band around the set rate; the counters never go back.
void TestHostTunnel::swingingRatesStayInTheirBand() {
    m_fixture->startHost(
        {"--sim-upload-rate", "30000", "--sim-download-rate", "30000", "--sim-rate-swing", "50"});
    auto client = m_fixture->client();
    QVERIFY(client->callEvents("listen"));
    const auto connected =
        client->callMethod("connect", connectArgument("vpn1.example", QStringLiteral("pw")));
    QVERIFY(connected && connected->kind == Envelope::Kind::Success);
    const AwaitedEvents threeSeconds = eventsUntil(
        *client,
        [](const OrderedMap &e) { return eventType(e) == "duration" && counterOf(e, "second") == 3; },
        "the duration event of the third second", kSimulatedStatusLimitMs);
    QVERIFY2(threeSeconds.arrived(), threeSeconds.failure());

    // A flow covers a third of a second: 10,000 bytes at the set rate, 5,000 to 15,000 with the
    // swing, and a few ms of clock granularity either way.
    constexpr qint64 kLowest = 5000 - 300, kHighest = 15000 + 300;
    QList<qint64> sent;
    for (const OrderedMap &event : trafficOf(threeSeconds.events)) {
        if (eventType(event) != "flow")
            continue;
        sent << counterOf(event, "sent");
        QVERIFY2(sent.constLast() >= kLowest && sent.constLast() <= kHighest,
                 qPrintable(QString::number(sent.constLast())));
    }
    QVERIFY(sent.size() >= 8);
    const auto [least, most] = std::minmax_element(sent.cbegin(), sent.cend());
    QVERIFY2(*most - *least > 1000, qPrintable(QStringLiteral("flows from %1 to %2").arg(*least).arg(*most)));
}

// Nothing ticks while the tunnel is down: the next connect holds the host in "connecting" for
// a second, three flow periods, and no flow or duration may come before it is up again.
void TestHostTunnel::trafficStopsWhileDown() {
    m_fixture->startHost({"--sim-connect-delay", "1000"});
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example"))));
    const AwaitedEvents ticked = eventsUntil(
        *client, [](const OrderedMap &e) { return eventType(e) == "flow"; }, "a flow event",
        kSimulatedStatusLimitMs);
    QVERIFY2(ticked.arrived(), ticked.failure());

    QVERIFY(succeeded(client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example"))));
    const AwaitedEvents upAgain = eventsUntilStatus(*client, "connected");
    QVERIFY2(upAgain.arrived(), upAgain.failure());
    QCOMPARE(statusesOf(upAgain.events), (QStringList{"connecting", "connected"}));
    QVERIFY2(trafficOf(upAgain.events).isEmpty(), "traffic events while the tunnel was down");
}

void TestHostTunnel::simulatedFailures_data() {
    QTest::addColumn<QStringList>("hostArguments");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("logText");
    QTest::addColumn<QString>("code");

    QTest::newRow("server refuses") << QStringList{"--sim-refuse-server", "vpn1.example"}
                                    << QStringList{"connecting", "disconnected"} << "refused"
                                    << QString(channel::names::kServerUnreachable);
    QTest::newRow("authentication fails")
        << QStringList{"--sim-fail-auth"} << QStringList{"connecting", "disconnected"}
        << "authentication failed" << QString(channel::names::kAuthFailed);
    QTest::newRow("tunnel dropped") << QStringList{"--sim-drop-after", "1"}
                                    << QStringList{"connecting", "connected", "disconnected"} << "lost"
                                    << QString(channel::names::kDropped);
}

void TestHostTunnel::simulatedFailures() {
    QFETCH(QStringList, hostArguments);
    QFETCH(QStringList, statuses);
    QFETCH(QString, logText);
    QFETCH(QString, code);

    m_fixture->startHost(hostArguments);
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    const QString username = QStringLiteral("user-not-in-reasons");
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example", "pw", {}, username))));

    const AwaitedEvents events = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(events.arrived(), events.failure());
    QCOMPARE(statusesOf(events.events), statuses);
    QVERIFY2(!logsOf(events.events).filter(logText).isEmpty(), qPrintable(logsOf(events.events).join(u'\n')));
    const QString problem = failureProblem(events.events, code);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(!failuresOf(events.events).constFirst().value("message").toString().contains(username));
    QCOMPARE(vpnStatus(*client), QStringLiteral("disconnected"));
}

// A connect the user abandons is no failure, even on its way to a failure of its own.
void TestHostTunnel::abandonedConnectIsNoFailure() {
    m_fixture->startHost({"--sim-refuse-server", "vpn1.example", "--sim-connect-delay", "1000"});
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example"))));
    const AwaitedEvents reached = eventsUntilStatus(*client, "connecting");
    QVERIFY2(reached.arrived(), reached.failure());
    QVERIFY(succeeded(client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
    QVERIFY2(failuresOf(reached.events + down.events).isEmpty(), qPrintable(logsOf(down.events).join(u'\n')));
    // Nor later: the next tunnel comes up a whole connect delay after the abandoned refusal
    // was due.
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn2.example"))));
    const AwaitedEvents next = eventsUntilStatus(*client, "connected");
    QVERIFY2(next.arrived(), next.failure());
    QCOMPARE(statusesOf(next.events), (QStringList{"connecting", "connected"}));
    QVERIFY(failuresOf(next.events).isEmpty());
}

// A newer client's connect may carry keys this host does not know: the tunnel comes up all the same.
void TestHostTunnel::keysItDoesNotKnowAreIgnored() {
    m_fixture->startHost();
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    OrderedMap argument = connectArgument("vpn1.example").value<OrderedMap>();
    argument.insert(QStringLiteral("SplitTunnel"), QStringLiteral("maybe"));
    argument.insert(QStringLiteral("Retries"), 3);
    QVERIFY(succeeded(client->callMethod("connect", QVariant::fromValue(argument))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
}

void TestHostTunnel::connectWhileUpIsRefused() {
    m_fixture->startHost();
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example"))));
    const auto again = client->callMethod("connect", connectArgument("vpn2.example"));
    QVERIFY(again);
    QCOMPARE(again->kind, Envelope::Kind::Error);
    QCOMPARE(again->code, QStringLiteral("BUSY"));
    // The first may be up by now on a loaded machine; either way the message says what it is.
    QVERIFY2(QRegularExpression("^the tunnel is (connecting|connected); disconnect first$")
                 .match(again->message.toString())
                 .hasMatch(),
             qPrintable(again->message.toString()));
    // The first connect goes on, to the first server; the refused one started nothing.
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
    const QStringList logs = logsOf(up.events);
    QVERIFY2(logs.filter("vpn2.example").isEmpty() && !logs.filter("connected to vpn1.example").isEmpty(),
             qPrintable(logs.join(u'\n')));
}

void TestHostTunnel::everyListenerGetsEvents() {
    m_fixture->startHost();
    auto first = m_fixture->client();
    auto second = m_fixture->client();
    auto caller = m_fixture->client(); // drives the tunnel without listening
    for (auto *listener : {first.get(), second.get()}) {
        QVERIFY(succeeded(listener->callEvents("listen")));
        const auto current = listener->nextEvent(kFirstEventLimitMs);
        QVERIFY(current && isStatusEvent(*current, "disconnected"));
    }

    QVERIFY(succeeded(caller->callMethod("connect", connectArgument("vpn1.example"))));
    for (auto *listener : {first.get(), second.get()}) {
        const AwaitedEvents up = eventsUntilStatus(*listener, "connected");
        QVERIFY2(up.arrived(), up.failure());
        QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
    }
    // Whatever the host sent the caller before answering a later call has arrived with that
    // answer: the listeners' events went out before it, and none of them to the caller.
    QCOMPARE(vpnStatus(*caller), QStringLiteral("connected"));
    QCOMPARE(caller->takeQueuedEvents().size(), 0);

    const auto cancelled = second->callEvents("cancel");
    QVERIFY(cancelled && cancelled->kind == Envelope::Kind::Success);
    second->takeQueuedEvents(); // sent before the cancel was answered
    const auto cancelledAgain = second->callEvents("cancel");
    QVERIFY(cancelledAgain && cancelledAgain->kind == Envelope::Kind::Error);
    QCOMPARE(cancelledAgain->code, QStringLiteral("error"));
    QCOMPARE(cancelledAgain->message, QVariant("No active stream to cancel"));

    QVERIFY(succeeded(caller->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*first, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
    // The status events went to every listener at once; the cancelled one's answer to a later
    // call comes after anything it was sent, and nothing was sent to it after its cancel.
    QCOMPARE(vpnStatus(*second), QStringLiteral("disconnected"));
    const QList<OrderedMap> late = second->takeQueuedEvents();
    QVERIFY2(late.isEmpty(), qPrintable(statusesOf(late).join(u',')));
}

void TestHostTunnel::tunnelOutlivesItsClient() {
    m_fixture->startHost();
    {
        auto client = m_fixture->listeningClient();
        QVERIFY2(client, "no listening client");
        QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example"))));
        const AwaitedEvents up = eventsUntilStatus(*client, "connected");
        QVERIFY2(up.arrived(), up.failure());
    }
    auto later = m_fixture->client();
    QCOMPARE(vpnStatus(*later), QStringLiteral("connected"));
}

void TestHostTunnel::sigtermTakesTheTunnelDown() {
    // Long enough to ask for a connect while the host goes down.
    VpnHostProcess &host = m_fixture->startHost({"--sim-disconnect-delay", "2000"});
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example"))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());

    host.sendSignal(SIGTERM);
    const AwaitedEvents goingDown = eventsUntilStatus(*client, "disconnecting");
    QVERIFY2(goingDown.arrived(), goingDown.failure());
    const auto refused = client->callMethod("connect", connectArgument("vpn1.example"));
    QVERIFY(refused && refused->kind == Envelope::Kind::Error);
    QCOMPARE(refused->code, QStringLiteral("SHUTTING_DOWN"));
    QCOMPARE(refused->message, QVariant("the host is shutting down"));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(statusesOf(goingDown.events + down.events), (QStringList{"disconnecting", "disconnected"}));
    QVERIFY(failuresOf(goingDown.events + down.events).isEmpty()); // the host's own shutdown is asked for
    // The host exits on that one signal; a second one sent while it is exiting would meet the
    // default action again and kill it.
    QTRY_VERIFY_WITH_TIMEOUT(!host.isRunning(), kSimulatedStatusLimitMs);
    QCOMPARE(host.stop(), 0);
    QVERIFY(client->waitForClosed(kSimulatedStatusLimitMs));
    QVERIFY(!QFile::exists(m_fixture->socketPath()));
}

QTEST_GUILESS_MAIN(TestHostTunnel)
#include "tst_hostTunnel.moc"
