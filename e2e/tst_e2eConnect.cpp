// The connect road over the host's simulated driver: the saved server comes back, a connect shows
// live time and rates, a server switch reconnects, a restarted client finds the tunnel still up,
// and auto-connect brings a dropped tunnel back on the next tick. Each test is a whole road from
// a fresh backend, host and client.

#include "roadSteps.h"

#include <QTest>

#include <unistd.h>

using namespace RoadSteps;
using E2eLimits::kStartLimitMs;

namespace {
// Whether the lines hold each of the fragments, in this order (each on a later line than the one before).
bool inOrder(const QByteArray &output, const QList<QByteArray> &fragments) {
    qsizetype from = 0;
    for (const QByteArray &fragment : fragments) {
        const qsizetype at = output.indexOf(fragment, from);
        if (at < 0) {
            return false;
        }
        from = output.indexOf('\n', at);
        if (from < 0) {
            from = output.size();
        }
    }
    return true;
}

const QString kShanghai = QStringLiteral("sh.demo.orbisgate.test");
const QString kBeijing = QStringLiteral("bj.demo.orbisgate.test");
const QString kFrankfurt = QStringLiteral("fra.demo.orbisgate.test");
} // namespace

class TestE2eConnect : public QObject {
    Q_OBJECT
private slots:
    void signInAndPickAServer();
    void connectShowsLiveTimeAndRates();
    void switchingServerWhileConnectedReconnects();
    void restartWithLiveSessionFindsTheTunnelUp();
    void disconnectThenRestartRestoresTheSavedServer();
    void autoConnectBringsADroppedTunnelBack();
};

void TestE2eConnect::signInAndPickAServer() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    QVERIFY(DriverClient::waitUntil([&] { return chosenServer(driver) == kShanghai; }));
    QCOMPARE(driver.text("accountName"), demoUser);
    QVERIFY(pickServer(driver, kBeijing));
    QCOMPARE(driver.prop("serverPicker", "displayText").toString(), QString("北京 Beijing"));
}

void TestE2eConnect::connectShowsLiveTimeAndRates() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    QCOMPARE(connectStatus(driver), QString("disconnected"));
    QVERIFY(connectTunnel(driver));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("statusLabel") == "连接成功"; }));
    QCOMPARE(driver.text("connectButton"), QString("断开"));

    // The time counts up and the rates of the simulated traffic show.
    const QString firstTime = driver.text("timeLine");
    QVERIFY(!firstTime.isEmpty());
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("timeLine") != firstTime; }));
    QVERIFY(DriverClient::waitUntil(
        [&] { return driver.text("downRate").toDouble() > 0 && driver.text("upRate").toDouble() > 0; }));
    QVERIFY(!driver.text("downUnit").isEmpty());
}

void TestE2eConnect::switchingServerWhileConnectedReconnects() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    // Beijing is next to Frankfurt in the list: the switch is a single press on the picker.
    QVERIFY(pickServer(driver, kBeijing));
    QVERIFY(connectTunnel(driver));

    // The statuses in the order they showed: the switch goes through a reconnect.
    QStringList seen{"connected"};
    const qsizetype hostBefore = stack->hostOutput().size();
    QVERIFY(pickServer(driver, kFrankfurt));
    const bool reconnected = DriverClient::waitUntil([&] {
        const QString status = connectStatus(driver);
        if (seen.constLast() != status) {
            seen << status;
        }
        return chosenServer(driver) == kFrankfurt && seen.size() > 1 && status == "connected";
    });
    QVERIFY2(reconnected, qPrintable(seen.join(", ")));
    // The host's own record: the tunnel to Beijing went down before the one to Frankfurt came up.
    // Its log reaches this process after its events reach the client, so the record is waited for.
    const QList<QByteArray> record{"disconnect requested", "tunnel disconnected",
                                   "connect requested by uid " + QByteArray::number(::getuid()) +
                                       ": server fra.demo.orbisgate.test",
                                   "tunnel connected"};
    const bool recorded =
        DriverClient::waitUntil([&] { return inOrder(stack->hostOutput().mid(hostBefore), record); });
    QVERIFY2(recorded, stack->hostOutput().mid(hostBefore).constData());
}

void TestE2eConnect::restartWithLiveSessionFindsTheTunnelUp() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    QVERIFY(pickServer(driver, kFrankfurt));
    QVERIFY(connectTunnel(driver));

    QVERIFY(stack->stopClient());
    QVERIFY(stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", kStartLimitMs));
    QCOMPARE(driver.call({{"cmd", "route"}}).value("depth").toInt(), 1); // straight there, no login before
    QVERIFY(waitForStatus(driver, "connected"));
    QVERIFY(DriverClient::waitUntil([&] { return chosenServer(driver) == kFrankfurt; }));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("downRate").toDouble() > 0; }));
}

void TestE2eConnect::disconnectThenRestartRestoresTheSavedServer() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    QVERIFY(pickServer(driver, kFrankfurt));
    QVERIFY(connectTunnel(driver));
    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "disconnected"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("connectButton") == "连接"; }));

    // The server of the last connect comes back with the next start, not the first of the list.
    QVERIFY(stack->stopClient());
    QVERIFY(stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", kStartLimitMs));
    QVERIFY(DriverClient::waitUntil(
        [&] { return driver.prop("serverPicker", "displayText").toString() == "法兰克福 Frankfurt"; }));
    QCOMPARE(connectStatus(driver), QString("disconnected"));
}

void TestE2eConnect::autoConnectBringsADroppedTunnelBack() {
    // The host loses a connected tunnel after two seconds.
    const std::unique_ptr<E2eStack> stack =
        signedInStack({"--sim-connect-delay", "300", "--sim-drop-after", "2"});
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    QVERIFY(waitForStatus(driver, "disconnected"));
    QVERIFY(driver.waitAndClick("autoConnectBox"));
    QVERIFY(driver.waitForProp("connectState", "autoConnect", true));
    QVERIFY(connectTunnel(driver));

    // After the drop the next tick (1.5 s on the test clock) connects again. The host's record of
    // the connects it was asked for shows it; the client's short time away from "connected" could
    // pass between two looks at its screen.
    const auto connects = [&] { return stack->hostOutput().count(" connect requested by uid"); };
    const qsizetype before = connects();
    QVERIFY2(DriverClient::waitUntil([&] { return connects() > before; }), stack->hostOutput().constData());
    QVERIFY(waitForStatus(driver, "connected"));
    QVERIFY(driver.waitAndClick("autoConnectBox"));
    QVERIFY(driver.waitForProp("connectState", "autoConnect", false));
}

QTEST_GUILESS_MAIN(TestE2eConnect)
#include "tst_e2eConnect.moc"
