// The connect road over the host's simulated driver: the saved server comes back, a connect shows
// live time and rates, a server switch reconnects, a restarted client finds the tunnel still up,
// and auto-connect brings a dropped tunnel back on the next tick.

#include "roadSteps.h"

#include <QJsonArray>
#include <QTest>

using namespace RoadSteps;

namespace {
const QString kShanghai = QStringLiteral("sh.demo.orbisgate.test");
const QString kBeijing = QStringLiteral("bj.demo.orbisgate.test");
const QString kFrankfurt = QStringLiteral("fra.demo.orbisgate.test");

QString chosenServer(DriverClient &driver)
{
    return driver.prop(QStringLiteral("connectState"), QStringLiteral("connectServer")).toString();
}

// Picks a server with the arrow keys on the picker, as a keyboard user would: press towards it
// until the screen has taken it (the screen may still be settling its start-up choice).
bool pickServer(DriverClient &driver, const QString &server)
{
    return DriverClient::waitUntil([&] {
        if (chosenServer(driver) == server) {
            return true;
        }
        const QJsonArray servers = driver.prop(QStringLiteral("connectState"), QStringLiteral("servers")).toArray();
        int target = -1;
        for (int i = 0; i < servers.size(); ++i) {
            if (servers[i].toObject().value(QStringLiteral("server")).toString() == server) {
                target = i;
            }
        }
        const int current = driver.prop(QStringLiteral("serverPicker"), QStringLiteral("currentIndex")).toInt();
        if (target >= 0 && current != target) {
            driver.key(QStringLiteral("serverPicker"), target > current ? QStringLiteral("Down") : QStringLiteral("Up"));
        }
        // Until the screen takes the server or the picker moves; a press it dropped is repeated.
        DriverClient::waitUntil(
            [&] {
                return chosenServer(driver) == server ||
                       driver.prop(QStringLiteral("serverPicker"), QStringLiteral("currentIndex")).toInt() != current;
            },
            1000);
        return chosenServer(driver) == server;
    });
}
} // namespace

class TestE2eConnect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signInAndPickAServer();
    void connectShowsLiveTimeAndRates();
    void switchingServerWhileConnectedReconnects();
    void restartWithLiveSessionFindsTheTunnelUp();
    void disconnectThenRestartRestoresTheSavedServer();
    void autoConnectBringsADroppedTunnelBack();
    void cleanupTestCase() { m_stack.reset(); }

private:
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eConnect::initTestCase()
{
    m_stack = startedStack();
    QVERIFY(m_stack);
}

void TestE2eConnect::signInAndPickAServer()
{
    DriverClient &driver = m_stack->driver();
    QVERIFY(m_stack->signIn(demoUser, demoPassword, demoTenant));
    QVERIFY(DriverClient::waitUntil([&] { return chosenServer(driver) == kShanghai; }));
    QCOMPARE(driver.text("accountName"), demoUser);
    QVERIFY(pickServer(driver, kBeijing));
    QCOMPARE(driver.prop("serverPicker", "displayText").toString(), QString("北京 Beijing"));
}

void TestE2eConnect::connectShowsLiveTimeAndRates()
{
    DriverClient &driver = m_stack->driver();
    QCOMPARE(connectStatus(driver), QString("disconnected"));
    QVERIFY(driver.waitAndClick("connectButton"));
    QVERIFY(waitForStatus(driver, "connected"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("statusLabel") == "连接成功"; }));
    QCOMPARE(driver.text("connectButton"), QString("断开"));

    // The time counts up and the rates of the simulated traffic show.
    const QString firstTime = driver.text("timeLine");
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("timeLine") != firstTime; }, 5000));
    QVERIFY(DriverClient::waitUntil([&] {
        return driver.text("downRate").toDouble() > 0 && driver.text("upRate").toDouble() > 0;
    }));
    QVERIFY(!driver.text("downUnit").isEmpty());
}

void TestE2eConnect::switchingServerWhileConnectedReconnects()
{
    DriverClient &driver = m_stack->driver();
    QStringList seen;
    QVERIFY(pickServer(driver, kFrankfurt));
    const bool reconnected = DriverClient::waitUntil([&] {
        const QString status = connectStatus(driver);
        if (seen.isEmpty() || seen.constLast() != status) {
            seen << status;
        }
        return chosenServer(driver) == kFrankfurt && seen.size() > 1 && status == "connected";
    }, 15000);
    QVERIFY2(reconnected, qPrintable(seen.join(", ")));
    QVERIFY2(seen.contains("connecting") || seen.contains("disconnecting"), qPrintable(seen.join(", ")));
}

void TestE2eConnect::restartWithLiveSessionFindsTheTunnelUp()
{
    DriverClient &driver = m_stack->driver();
    QVERIFY(m_stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", 20000));
    QCOMPARE(driver.call({{"cmd", "route"}}).value("depth").toInt(), 1); // straight there, no login before
    QVERIFY(waitForStatus(driver, "connected"));
    QVERIFY(DriverClient::waitUntil([&] { return chosenServer(driver) == kFrankfurt; }));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("downRate").toDouble() > 0; }));
}

void TestE2eConnect::disconnectThenRestartRestoresTheSavedServer()
{
    DriverClient &driver = m_stack->driver();
    QVERIFY(driver.waitAndClick("connectButton"));
    QVERIFY(waitForStatus(driver, "disconnected"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("connectButton") == "连接"; }));

    // The server of the last connect comes back with the next start.
    QVERIFY(m_stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", 20000));
    QVERIFY(DriverClient::waitUntil([&] {
        return driver.prop("serverPicker", "displayText").toString() == "法兰克福 Frankfurt";
    }));
    QCOMPARE(connectStatus(driver), QString("disconnected"));
}

void TestE2eConnect::autoConnectBringsADroppedTunnelBack()
{
    DriverClient &driver = m_stack->driver();
    QVERIFY(m_stack->stopClient());
    m_stack->stopHost();
    QVERIFY(m_stack->startHost({"--driver", "simulated", "--sim-connect-delay", "300", "--sim-drop-after", "2"}));
    QVERIFY(m_stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", 20000));
    QVERIFY(waitForStatus(driver, "disconnected"));
    QVERIFY(driver.waitAndClick("autoConnectBox"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.prop("connectState", "autoConnect").toBool(); }));
    QVERIFY(driver.waitAndClick("connectButton"));
    QVERIFY(waitForStatus(driver, "connected"));

    // The host loses the tunnel after two seconds; the next tick (1.5 s on the test clock) connects again.
    QVERIFY(DriverClient::waitUntil([&] { return connectStatus(driver) != "connected"; }, 10000));
    QVERIFY(waitForStatus(driver, "connected", 10000));
    QVERIFY(driver.waitAndClick("autoConnectBox"));
    QVERIFY(DriverClient::waitUntil([&] { return !driver.prop("connectState", "autoConnect").toBool(); }));
}

QTEST_GUILESS_MAIN(TestE2eConnect)
#include "tst_e2eConnect.moc"
