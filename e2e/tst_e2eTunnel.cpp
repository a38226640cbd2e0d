// The main road over a real OpenVPN tunnel: the host with its openvpn driver inside the client
// namespace of the tunnel lab, the dev backend with a server whose profile is the lab's, and the
// client signing in, connecting, showing live rates and disconnecting. Needs root.

#include "labRoad.h"
#include "openvpnLab.h"
#include "requiredComponent.h"
#include "roadSteps.h"
#include "secretScan.h"
#include "tunnelProbe.h"

#include <QJsonArray>
#include <QTest>

using namespace RoadSteps;
using E2eLimits::kTunnelLimitMs;

namespace {
// The tunnel's user name is the enterprise code followed by the user name.
const QString kTenant = QStringLiteral("lab");
const QString kUser = QStringLiteral("ann");
// What the probe prints when the client namespace has no route to the server's tunnel address.
const QString kNoTunnel = QStringLiteral("connect failed: Network is unreachable");
} // namespace

class TestE2eTunnel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signInConnectShowRatesAndDisconnect();
    void cleanupTestCase();

private:
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<TunnelProbe> m_probe;
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eTunnel::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(LabRoad::unavailableReason());
    m_lab = std::make_unique<OpenvpnLab>();
    // The server accepts only the name the client gives the tunnel.
    m_lab->setAccounts({{kTenant + kUser, QString::fromLatin1(OpenvpnLab::kPassword)}});
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    m_probe = std::make_unique<TunnelProbe>(*m_lab);
    QVERIFY2(m_probe->start(&error), qPrintable(error));

    m_stack = LabRoad::start(*m_lab, m_lab->clientProfile(), kTenant, kUser);
    QVERIFY(m_stack);
}

void TestE2eTunnel::signInConnectShowRatesAndDisconnect() {
    DriverClient &driver = m_stack->driver();
    const QStringList secrets{OpenvpnLab::kPassword};
    QStringList leaks;
    // Before the tunnel, the echo service on the server's tunnel address is out of reach.
    QCOMPARE(m_probe->send("before the tunnel"), kNoTunnel);
    QVERIFY(LabRoad::signIn(*m_stack, kTenant, kUser));

    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "connected", kTunnelLimitMs));
    leaks << SecretScan::inCommandLines(m_stack->processTree(), secrets); // openvpn runs now
    // The host's openvpn reads its configuration from the runtime folder while the tunnel is up.
    const SecretScan::TreeScan hostFiles =
        SecretScan::inTree(m_stack->hostDir(), {"openvpn/client.conf"}, secrets);
    QVERIFY2(hostFiles.missing.isEmpty(), qPrintable(hostFiles.missing.join('\n')));
    leaks << hostFiles.leaks;

    QCOMPARE(m_probe->send("through the tunnel"), QString("reply: tunnel-echo: through the tunnel"));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(200000, &error), qPrintable(error));
    QVERIFY(DriverClient::waitUntil([&] {
        // More traffic, so the rates of the next sample are above zero.
        m_lab->echoThroughTunnel(50000, &error);
        return driver.text("downRate").toDouble() > 0 && driver.text("upRate").toDouble() > 0;
    }));
    const QString time = driver.text("timeLine");
    QVERIFY(!time.isEmpty());
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("timeLine") != time; }));

    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "disconnected", kTunnelLimitMs));
    QCOMPARE(m_probe->send("after the tunnel"), kNoTunnel);

    QVERIFY(m_stack->stopClient());
    leaks << LabRoad::leaksAfterTheClient(*m_stack, secrets);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

void TestE2eTunnel::cleanupTestCase() {
    m_stack.reset(); // the host (and with it openvpn) goes before the lab's namespaces
    m_probe.reset();
    m_lab.reset();
}

QTEST_GUILESS_MAIN(TestE2eTunnel)
#include "tst_e2eTunnel.moc"
