// One-time codes over a real OpenVPN tunnel through the real client: the lab's server wants a code
// besides the password, as the profile's static challenge or as its own dynamic challenge; the
// client's dialog shows the prompt, the code typed into it brings the tunnel up, and traffic
// crosses it. Neither the code nor the password is anywhere the road can read. Needs root.

#include "labRoad.h"
#include "oneTimeCodeServer.h"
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
const QString kUser = QStringLiteral("kim");
const QString kCode = QStringLiteral("740155");
const QString kStateId = QStringLiteral("st-Qm4v9TTa2xLp0c7w");
const QString kDynamicText = QStringLiteral("Code from your token");
const QString kStaticText = QStringLiteral("Enter the PIN from the app");
const QString kNoTunnel = QStringLiteral("connect failed: Network is unreachable");
} // namespace

class TestE2eTunnelChallenge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void codeFromTheDialogBringsTheTunnelUp_data();
    void codeFromTheDialogBringsTheTunnelUp();
    void cleanup();
    void cleanupTestCase();

private:
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<TunnelProbe> m_probe;
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eTunnelChallenge::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(LabRoad::unavailableReason());
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setVerifyScript(oneTimeCodeVerifyScript(
        {{kTenant + kUser, QString::fromLatin1(OpenvpnLab::kPassword)}, kCode, kStateId, kDynamicText}));
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    m_probe = std::make_unique<TunnelProbe>(*m_lab);
    QVERIFY2(m_probe->start(&error), qPrintable(error));
}

void TestE2eTunnelChallenge::codeFromTheDialogBringsTheTunnelUp_data() {
    QTest::addColumn<QString>("profileLine"); // added to the lab's profile
    QTest::addColumn<QString>("prompt");
    QTest::newRow("static") << QStringLiteral("static-challenge \"%1\" 0\n").arg(kStaticText) << kStaticText;
    QTest::newRow("dynamic") << QString() << kDynamicText;
}

void TestE2eTunnelChallenge::codeFromTheDialogBringsTheTunnelUp() {
    QFETCH(QString, profileLine);
    QFETCH(QString, prompt);
    m_stack = LabRoad::start(*m_lab, m_lab->clientProfile() + profileLine, kTenant, kUser);
    QVERIFY(m_stack);
    DriverClient &driver = m_stack->driver();
    QVERIFY(LabRoad::signIn(*m_stack, kTenant, kUser));

    QVERIFY(pressConnectButton(driver));
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("challengeDialogCenter"); }, kTunnelLimitMs));
    QCOMPARE(driver.text("challengeDialogTitle"), QStringLiteral("需要验证码"));
    QCOMPARE(driver.text("challengeDialogPrompt"), prompt);
    QCOMPARE(connectStatus(driver), QStringLiteral("connecting"));
    QCOMPARE(m_probe->send("while asked"), kNoTunnel);

    QVERIFY(driver.type("challengeDialogField", kCode));
    QVERIFY(driver.key("challengeDialogField", "Return"));
    QVERIFY(waitForStatus(driver, "connected", kTunnelLimitMs));
    QVERIFY(!driver.visible("challengeDialogCenter"));
    QCOMPARE(m_probe->send("through the tunnel"), QString("reply: tunnel-echo: through the tunnel"));

    // The connected time counts.
    const QString time = driver.text("timeLine");
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("timeLine") != time; }));
    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "disconnected", kTunnelLimitMs));
    QVERIFY(m_stack->stopClient());
    const QStringList secrets{kCode, QString::fromLatin1(OpenvpnLab::kPassword)};
    QStringList leaks = LabRoad::leaksAfterTheClient(*m_stack, secrets);
    leaks << SecretScan::inTree(m_stack->hostDir(), {}, secrets).leaks;
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

void TestE2eTunnelChallenge::cleanup() {
    m_stack.reset(); // the host (and with it openvpn) goes before the next road, and the lab
}

void TestE2eTunnelChallenge::cleanupTestCase() {
    m_probe.reset();
    m_lab.reset();
}

QTEST_GUILESS_MAIN(TestE2eTunnelChallenge)
#include "tst_e2eTunnelChallenge.moc"
