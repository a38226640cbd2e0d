// A proxy's sign-in over a real OpenVPN tunnel through the real client: the lab's server takes
// only connections that come through tinyproxy, which wants a user name and password. The client's
// dialog names the proxy; a wrong pair is asked for again with the refusal said; the right one,
// remembered, brings the tunnel up and traffic crosses it; the next connect is answered from the
// keychain without a dialog. Neither the pair nor the password is anywhere the road can read.
// Needs root.

#include "labProxy.h"
#include "labRoad.h"
#include "openvpnLab.h"
#include "requiredComponent.h"
#include "roadSteps.h"
#include "secretScan.h"

#include <QTest>

using namespace RoadSteps;
using E2eLimits::kTunnelLimitMs;

namespace {
const QString kTenant = QStringLiteral("lab");
const QString kUser = QStringLiteral("ana");
const QString kProxyUser = QStringLiteral("branch-4410");
const QString kProxyPassword = QStringLiteral("Fjord-Lynx-62");
const QString kWrongPassword = QStringLiteral("Fjord-Lynx-26");
} // namespace

class TestE2eTunnelProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pairFromTheDialogBringsTheTunnelUp();
    void cleanupTestCase();

private:
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<LabProxy> m_proxy;
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eTunnelProxy::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(LabRoad::unavailableReason());
    ORBISGATE_REQUIRE_COMPONENT(LabProxy::unavailableReason(LabProxy::Kind::Http));
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setProtocol(QStringLiteral("tcp")); // a proxy carries TCP only
    // The tunnel's user name is the enterprise code followed by the user name.
    m_lab->setAccounts({{kTenant + kUser, QString::fromLatin1(OpenvpnLab::kPassword)}});
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    QVERIFY2(blockDirectPathToServer(*m_lab, &error), qPrintable(error));
    m_proxy = std::make_unique<LabProxy>(*m_lab, LabProxy::Kind::Http, kProxyUser, kProxyPassword);
    QVERIFY2(m_proxy->start(&error), qPrintable(error));
}

void TestE2eTunnelProxy::pairFromTheDialogBringsTheTunnelUp() {
    m_stack = LabRoad::start(*m_lab, m_lab->clientProfile() + m_proxy->profileLine() + u'\n', kTenant, kUser);
    QVERIFY(m_stack);
    DriverClient &driver = m_stack->driver();
    QVERIFY(LabRoad::signIn(*m_stack, kTenant, kUser));

    QVERIFY(pressConnectButton(driver));
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("proxyDialogCenter"); }, kTunnelLimitMs));
    QCOMPARE(driver.text("proxyDialogTitle"), QStringLiteral("代理服务器需要登录"));
    QCOMPARE(driver.text("proxyDialogProxy"), QStringLiteral("HTTP 代理 %1:%2 需要用户名和密码")
                                                  .arg(QLatin1String(OpenvpnLab::kServerAddress))
                                                  .arg(LabProxy::kHttpPort));
    QVERIFY(!driver.visible("proxyDialogRefused"));
    QCOMPARE(connectStatus(driver), QStringLiteral("connecting"));

    // tinyproxy refuses a wrong pair; openvpn asks again, and so does the dialog.
    QVERIFY(driver.type("proxyDialogUsername", kProxyUser));
    QVERIFY(driver.type("proxyDialogPassword", kWrongPassword));
    QVERIFY(driver.key("proxyDialogPassword", "Return"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("proxyDialogRefused"); }, kTunnelLimitMs));
    QCOMPARE(driver.text("proxyDialogRefused"), QStringLiteral("代理服务器拒绝了用户名或密码"));
    QCOMPARE(driver.text("proxyDialogPassword"), QString());

    QVERIFY(driver.type("proxyDialogUsername", kProxyUser));
    QVERIFY(driver.type("proxyDialogPassword", kProxyPassword));
    QVERIFY(driver.action("proxyDialogRemember", "toggle"));
    QVERIFY(driver.key("proxyDialogPassword", "Return"));
    QVERIFY2(waitForStatus(driver, "connected", kTunnelLimitMs),
             m_stack->hostOutput().right(1000).constData());
    QVERIFY(!driver.visible("proxyDialogCenter"));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));
    QVERIFY2(m_proxy->output().contains("CONNECT"), m_proxy->output().right(2000).constData());
    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "disconnected", kTunnelLimitMs));

    // Remembered: the next connect comes up with no dialog.
    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "connected", kTunnelLimitMs));
    QVERIFY(!driver.visible("proxyDialogCenter"));
    QVERIFY2(m_lab->echoThroughTunnel(4 * 1024, &error), qPrintable(error));
    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "disconnected", kTunnelLimitMs));

    QVERIFY(m_stack->stopClient());
    // The pair as typed, and as it goes to the proxy in the Proxy-Authorization header.
    const QStringList secrets{kProxyUser, kProxyPassword, kWrongPassword,
                              QString::fromLatin1(OpenvpnLab::kPassword),
                              QString::fromLatin1((kProxyUser + u':' + kProxyPassword).toUtf8().toBase64())};
    QStringList leaks = LabRoad::leaksAfterTheClient(*m_stack, secrets);
    leaks << SecretScan::inTree(m_stack->hostDir(), {}, secrets).leaks;
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

void TestE2eTunnelProxy::cleanupTestCase() {
    m_stack.reset(); // the host (and with it openvpn) goes before the proxy and the lab
    m_proxy.reset();
    m_lab.reset();
}

QTEST_GUILESS_MAIN(TestE2eTunnelProxy)
#include "tst_e2eTunnelProxy.moc"
