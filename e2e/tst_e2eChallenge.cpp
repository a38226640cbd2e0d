// A server that asks for a one-time code, through the real client: the dev backend offers a
// server whose profile has a static challenge, the host (simulated driver) asks for the code, the
// client's dialog shows the server's prompt, the code typed into it brings the tunnel up, and the
// code is in neither the console of the three programs nor a file of the client's home (its local
// log among them). (The host's own command line holds the code it accepts: a fixture of the road.)

#include "roadSteps.h"
#include "secretScan.h"

#include <QJsonArray>
#include <QTest>

using namespace RoadSteps;

namespace {
const QString kServer = QStringLiteral("otp.demo.orbisgate.test");
const QString kPrompt = QStringLiteral("请输入动态口令 (Token)");
const QString kCode = QStringLiteral("580317");
} // namespace

class TestE2eChallenge : public QObject {
    Q_OBJECT
private slots:
    void codeTypedInTheDialogConnects();
};

void TestE2eChallenge::codeTypedInTheDialogConnects() {
    const std::unique_ptr<E2eStack> stack = backendAndHost({"--sim-challenge-code", kCode});
    QVERIFY(stack);
    const QString profile =
        QStringLiteral("client\ndev tun\nproto udp\nremote %1 1194\nnobind\nremote-cert-tls server\n"
                       "auth-user-pass\ncipher AES-256-GCM\nstatic-challenge \"%2\" 0\n")
            .arg(kServer, kPrompt);
    const QJsonObject server{
        {"area", "动态口令 OTP"},
        {"server", kServer},
        {"bandwidth", "100M"},
        {"remark", ""},
        {"sn", "DEMO-OTP-01"},
        {"security", profile},
        {"caCertificate", ""},
        {"users", QJsonArray{QJsonObject{{"tenantCode", demoTenant}, {"username", demoUser}}}}};
    QCOMPARE(stack->backend().scenario("POST", "/scenario/servers", server).value("code").toInt(-1), 0);
    QCOMPARE(stack->backend()
                 .scenario("POST", "/scenario/users/demo/demo", {{"servers", QJsonArray{kServer}}})
                 .value("code")
                 .toInt(-1),
             0);
    QVERIFY(stack->startClient());
    QVERIFY(stack->signIn(demoUser, demoPassword, demoTenant));
    DriverClient &driver = stack->driver();
    QVERIFY(DriverClient::waitUntil([&] { return chosenServer(driver) == kServer; }));

    QVERIFY(waitForStatus(driver, QStringLiteral("disconnected")));
    QVERIFY(pressConnectButton(driver));
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible(QStringLiteral("challengeDialogCenter")); }));
    QCOMPARE(driver.text(QStringLiteral("challengeDialogTitle")), QStringLiteral("需要验证码"));
    QCOMPARE(driver.text(QStringLiteral("challengeDialogPrompt")), kPrompt);
    QCOMPARE(connectStatus(driver), QStringLiteral("connecting"));

    QVERIFY(driver.type(QStringLiteral("challengeDialogField"), kCode));
    QVERIFY(driver.key(QStringLiteral("challengeDialogField"), QStringLiteral("Return")));
    QVERIFY(waitForStatus(driver, QStringLiteral("connected")));
    QVERIFY(!driver.visible(QStringLiteral("challengeDialogCenter")));
    QCOMPARE(driver.text(QStringLiteral("challengeDialogField")), QString());

    const QStringList secrets{kCode};
    QStringList leaks = SecretScan::inBytes(QStringLiteral("console"), stack->consoleOutput(), secrets);
    const QString preferences = QStringLiteral(".config/%1/%1.conf").arg(stack->storeScope());
    const SecretScan::TreeScan home = SecretScan::inTree(stack->clientHome(), {preferences}, secrets);
    QVERIFY2(home.missing.isEmpty(), qPrintable(home.missing.join('\n')));
    leaks += home.leaks;
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QTEST_GUILESS_MAIN(TestE2eChallenge)
#include "tst_e2eChallenge.moc"
