// A tunnel through a proxy that wants a sign-in, over the real client: the lab's OpenVPN server
// takes only connections that come through tinyproxy (HTTP, basic authentication) or microsocks
// (SOCKS 5), both asking for a user name and password. The account's profile names the proxy; the
// client's proxy dialog asks for the pair, the pair typed into it brings the tunnel up, and a pair
// the proxy refused brings the dialog back saying so; a pair remembered answers the next connect
// without the dialog. The pair is nowhere the road can read: neither a log, nor an event, nor a
// command line, nor a file. Needs root.

#include "hostEventRecorder.h"
#include "labProxy.h"
#include "labRoad.h"
#include "openvpnLab.h"
#include "requiredComponent.h"
#include "roadSteps.h"
#include "secretScan.h"
#include "tunnelProbe.h"

#include "channelNames.h"

#include <QTest>

using namespace RoadSteps;
using E2eLimits::kTunnelLimitMs;
namespace names = channel::names;

namespace {
// The tunnel's user name is the enterprise code followed by the user name.
const QString kTenant = QStringLiteral("lab");
const QString kUser = QStringLiteral("noor");
const QString kHttpUser = QStringLiteral("office-7731");
const QString kHttpPassword = QStringLiteral("Gl4cier-Owl-55");
const QString kSocksUser = QStringLiteral("socks-user-19");
const QString kSocksPassword = QStringLiteral("S0cks \"pass\" \\ 83");
const QString kWrongPassword = QStringLiteral("Wr0ng-Heron-64");
const QString kNoTunnel = QStringLiteral("connect failed: Network is unreachable");
} // namespace

class TestE2eTunnelProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pairFromTheDialogBringsTheTunnelUpThroughTheProxy_data();
    void pairFromTheDialogBringsTheTunnelUpThroughTheProxy();
    void rememberedPairAnswersTheNextConnectWithoutTheDialog();
    void cleanup();
    void cleanupTestCase();

private:
    // Waits for the proxy dialog naming this proxy, types the pair into its fields and presses OK.
    bool answerInTheDialog(DriverClient &driver, const QString &naming, bool refusedBefore,
                           const QString &username, const QString &password);

    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<LabProxy> m_httpProxy;
    std::unique_ptr<LabProxy> m_socksProxy;
    std::unique_ptr<TunnelProbe> m_probe;
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eTunnelProxy::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(LabRoad::unavailableReason());
    ORBISGATE_REQUIRE_COMPONENT(LabProxy::unavailableReason(LabProxy::Kind::Http));
    ORBISGATE_REQUIRE_COMPONENT(LabProxy::unavailableReason(LabProxy::Kind::Socks));
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setAccounts({{kTenant + kUser, QString::fromLatin1(OpenvpnLab::kPassword)}});
    m_lab->setProtocol(QStringLiteral("tcp")); // a proxy carries TCP only
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    QVERIFY2(blockDirectPathToServer(*m_lab, &error), qPrintable(error));
    m_httpProxy = std::make_unique<LabProxy>(*m_lab, LabProxy::Kind::Http, kHttpUser, kHttpPassword);
    QVERIFY2(m_httpProxy->start(&error), qPrintable(error));
    m_socksProxy = std::make_unique<LabProxy>(*m_lab, LabProxy::Kind::Socks, kSocksUser, kSocksPassword);
    QVERIFY2(m_socksProxy->start(&error), qPrintable(error));
    m_probe = std::make_unique<TunnelProbe>(*m_lab);
    QVERIFY2(m_probe->start(&error), qPrintable(error));
}

bool TestE2eTunnelProxy::answerInTheDialog(DriverClient &driver, const QString &naming, bool refusedBefore,
                                           const QString &username, const QString &password) {
    // After a refusal the dialog closes with the answer and comes back saying the proxy refused it.
    const bool shown = DriverClient::waitUntil(
        [&] {
            return driver.visible("proxyDialogCenter") &&
                   (!refusedBefore || driver.visible("proxyDialogRefused"));
        },
        kTunnelLimitMs);
    if (!shown) {
        qWarning() << "the proxy dialog never came; the status is" << connectStatus(driver);
        return false;
    }
    const bool named = driver.text("proxyDialogTitle") == QStringLiteral("代理服务器需要登录") &&
                       driver.text("proxyDialogProxy") == naming &&
                       driver.visible("proxyDialogRefused") == refusedBefore &&
                       connectStatus(driver) == QStringLiteral("connecting");
    const QString whileAsked = m_probe->send("while asked");
    if (whileAsked != kNoTunnel) {
        qWarning().noquote() << "while the dialog asks, the probe got" << whileAsked;
        return false;
    }
    if (!named) {
        qWarning().noquote() << "the dialog says" << driver.text("proxyDialogTitle") << "/"
                             << driver.text("proxyDialogProxy")
                             << "/ refused shown:" << driver.visible("proxyDialogRefused") << "/ status"
                             << connectStatus(driver);
        return false;
    }
    return driver.type("proxyDialogUsername", username) && driver.type("proxyDialogPassword", password) &&
           driver.waitAndClick("proxyDialogOk");
}

void TestE2eTunnelProxy::pairFromTheDialogBringsTheTunnelUpThroughTheProxy_data() {
    QTest::addColumn<bool>("socks");
    QTest::addColumn<QString>("firstPassword"); // what the user types first: wrong, or the right one
    QTest::addColumn<QString>("naming");        // the dialog's line that names the proxy
    const QString http = QStringLiteral("HTTP 代理 %1:%2 需要用户名和密码")
                             .arg(QLatin1String(OpenvpnLab::kServerAddress))
                             .arg(LabProxy::kHttpPort);
    const QString socks = QStringLiteral("SOCKS 代理 %1:%2 需要用户名和密码")
                              .arg(QLatin1String(OpenvpnLab::kServerAddress))
                              .arg(LabProxy::kSocksPort);
    QTest::newRow("http") << false << kHttpPassword << http;
    QTest::newRow("http, a wrong password first") << false << kWrongPassword << http;
    QTest::newRow("socks") << true << kSocksPassword << socks;
    QTest::newRow("socks, a wrong password first") << true << kWrongPassword << socks;
}

void TestE2eTunnelProxy::pairFromTheDialogBringsTheTunnelUpThroughTheProxy() {
    QFETCH(bool, socks);
    QFETCH(QString, firstPassword);
    QFETCH(QString, naming);
    const LabProxy &proxy = socks ? *m_socksProxy : *m_httpProxy;
    const QString username = socks ? kSocksUser : kHttpUser;
    const QString password = socks ? kSocksPassword : kHttpPassword;
    const bool wrongFirst = firstPassword != password;
    // The pair as typed, and as it goes to tinyproxy in the Proxy-Authorization header.
    const QStringList secrets{username, password, kWrongPassword,
                              QString::fromLatin1((username + u':' + password).toUtf8().toBase64()),
                              QString::fromLatin1(OpenvpnLab::kPassword)};

    m_stack = LabRoad::start(*m_lab, m_lab->clientProfile() + proxy.profileLine() + u'\n', kTenant, kUser);
    QVERIFY(m_stack);
    HostEventRecorder recorder;
    QVERIFY(recorder.listen(m_stack->hostSocket()));
    DriverClient &driver = m_stack->driver();
    QVERIFY(LabRoad::signIn(*m_stack, kTenant, kUser));

    const qsizetype proxiedBefore = m_httpProxy->output().count("CONNECT");
    QVERIFY(pressConnectButton(driver));
    QVERIFY(answerInTheDialog(driver, naming, false, username, firstPassword));
    if (wrongFirst)
        QVERIFY(answerInTheDialog(driver, naming, true, username, password));
    QVERIFY(waitForStatus(driver, "connected", kTunnelLimitMs));
    QVERIFY(!driver.visible("proxyDialogCenter"));
    QCOMPARE(m_probe->send("through the proxy"), QString("reply: tunnel-echo: through the proxy"));
    // tinyproxy logs each CONNECT it carried; with the direct path blocked, microsocks carried the rest.
    if (!socks)
        QVERIFY2(m_httpProxy->output().count("CONNECT") > proxiedBefore,
                 m_httpProxy->output().right(2000).constData());

    // What the host asked: the proxy as the profile names it, again after a refusal.
    const QList<channel::OrderedMap> questions = recorder.ofType(names::kProxyCredentialsEvent);
    QCOMPARE(questions.size(), wrongFirst ? 2 : 1);
    for (qsizetype i = 0; i < questions.size(); ++i) {
        QCOMPARE(questions[i].value(names::kProxyKind.toString()).toString(),
                 QString(socks ? names::kProxySocks : names::kProxyHttp));
        QCOMPARE(questions[i].value(names::kProxyServer.toString()).toString(),
                 QLatin1String(OpenvpnLab::kServerAddress));
        QCOMPARE(questions[i].value(names::kProxyPort.toString()).toString(), QString::number(proxy.port()));
        QCOMPARE(questions[i].value(names::kProxyRetry.toString()).toString(),
                 i == 0 ? QStringLiteral("false") : QStringLiteral("true"));
    }

    // While openvpn runs: its command line and the client's, and the host's files.
    const QList<qint64> processes = m_stack->processTree();
    const QList<int> openvpn = OpenvpnLab::openvpnProcesses(m_stack->hostDir() + "/openvpn");
    QVERIFY(!openvpn.isEmpty());
    for (const int pid : openvpn)
        QVERIFY2(processes.contains(pid), "openvpn is not among the processes scanned");
    QStringList leaks = SecretScan::inCommandLines(processes, secrets);
    const SecretScan::TreeScan hostFiles =
        SecretScan::inTree(m_stack->hostDir(), {"openvpn/client.conf"}, secrets);
    QVERIFY2(hostFiles.missing.isEmpty(), qPrintable(hostFiles.missing.join('\n')));
    leaks << hostFiles.leaks;

    QVERIFY(pressConnectButton(driver));
    QVERIFY(waitForStatus(driver, "disconnected", kTunnelLimitMs));
    QCOMPARE(m_probe->send("after the tunnel"), kNoTunnel);
    QVERIFY(m_stack->stopClient());
    // The host's log that is scanned is the one that took each answer.
    QCOMPARE(m_stack->hostOutput().count("answered the proxy's question"), questions.size());
    leaks << recorder.leaks(secrets);
    leaks << LabRoad::leaksAfterTheClient(*m_stack, secrets);
    leaks << SecretScan::inTree(m_stack->hostDir(), {}, secrets).leaks;
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

// A wrong pair sent with Enter is asked for again with the refusal said; the right one, remembered,
// brings the tunnel up, and the next connect is answered from the keychain without a dialog.
void TestE2eTunnelProxy::rememberedPairAnswersTheNextConnectWithoutTheDialog() {
    m_stack =
        LabRoad::start(*m_lab, m_lab->clientProfile() + m_httpProxy->profileLine() + u'\n', kTenant, kUser);
    QVERIFY(m_stack);
    DriverClient &driver = m_stack->driver();
    QVERIFY(LabRoad::signIn(*m_stack, kTenant, kUser));

    QVERIFY(pressConnectButton(driver));
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("proxyDialogCenter"); }, kTunnelLimitMs));
    QVERIFY(!driver.visible("proxyDialogRefused"));
    QCOMPARE(connectStatus(driver), QStringLiteral("connecting"));

    // tinyproxy refuses a wrong pair; openvpn asks again, and so does the dialog.
    QVERIFY(driver.type("proxyDialogUsername", kHttpUser));
    QVERIFY(driver.type("proxyDialogPassword", kWrongPassword));
    QVERIFY(driver.key("proxyDialogPassword", "Return"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("proxyDialogRefused"); }, kTunnelLimitMs));
    QCOMPARE(driver.text("proxyDialogRefused"), QStringLiteral("代理服务器拒绝了用户名或密码"));
    QCOMPARE(driver.text("proxyDialogPassword"), QString());

    QVERIFY(driver.type("proxyDialogUsername", kHttpUser));
    QVERIFY(driver.type("proxyDialogPassword", kHttpPassword));
    QVERIFY(driver.action("proxyDialogRemember", "toggle"));
    QVERIFY(driver.key("proxyDialogPassword", "Return"));
    QVERIFY2(waitForStatus(driver, "connected", kTunnelLimitMs),
             m_stack->hostOutput().right(1000).constData());
    QVERIFY(!driver.visible("proxyDialogCenter"));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));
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
    const QStringList secrets{kHttpUser, kHttpPassword, kWrongPassword,
                              QString::fromLatin1(OpenvpnLab::kPassword),
                              QString::fromLatin1((kHttpUser + u':' + kHttpPassword).toUtf8().toBase64())};
    QStringList leaks = LabRoad::leaksAfterTheClient(*m_stack, secrets);
    leaks << SecretScan::inTree(m_stack->hostDir(), {}, secrets).leaks;
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

void TestE2eTunnelProxy::cleanup() {
    m_stack.reset(); // the host (and with it openvpn) goes before the next road, and the lab
}

void TestE2eTunnelProxy::cleanupTestCase() {
    m_stack.reset();
    m_probe.reset();
    m_socksProxy.reset();
    m_httpProxy.reset();
    m_lab.reset();
}

QTEST_GUILESS_MAIN(TestE2eTunnelProxy)
#include "tst_e2eTunnelProxy.moc"
