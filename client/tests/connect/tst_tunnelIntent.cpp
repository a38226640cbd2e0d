#include "Screens/Connect/index.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "model/Info.h"
#include "myApp.h"
#include "testSupport.h"
#include "tunnelControllerTestAccess.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

namespace {

// The tunnel controller's transition lines, as its logging category writes them.
QStringList g_tunnelLines;
QtMessageHandler g_previousHandler = nullptr;

void keepTunnelLines(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (context.category && qstrcmp(context.category, "orbisgate.client.tunnel") == 0) {
        g_tunnelLines << message;
    }
    g_previousHandler(type, context, message);
}

} // namespace

// What the user wants of the tunnel outlives a screen and lasts exactly one session: a second
// session starts from a clean intent, a sign-out ends what the first one started, and a pick or a
// reconnect says nothing it should not. The real connect screen against the real dev backend over
// HTTPS and the real VPN host (simulated driver), on a shortened clock.
class TestTunnelIntent : public QObject {
    Q_OBJECT

    static constexpr double kTimeScale = 0.05; // 30 s ticks take 1.5 s, the 1 s guard 50 ms
    static constexpr const char *kCountPath = "/proxy/quillora/api/vpn-users/client/auth/getConnectCount";
    std::unique_ptr<TestPki> pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<RootView> view;

    void startClient(const QString &socketPath, bool autoConnect = false) {
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("intent")), kTimeScale);
        settings.hostSocketPath = socketPath;
        startProcess(settings);
        LoadingOverlay::dismiss();
        run(PreferenceStore::handle())->setBool(QStringLiteral("SPKey_AUTOCONNECT"), autoConnect);
        QVERIFY(signInDemoUser());
        backend->scenario("DELETE", "/scenario/requests");
    }
    void startHost(const QStringList &options) {
        host = std::make_unique<VpnHostProcess>(options);
        QVERIFY(host->start());
    }
    static TunnelController &tunnel() { return ClientRoot::tunnel(); }
    QQuickItem *item(const QString &name) { return findItem(view->currentPage(), name); }
    static void press(QQuickItem *control) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // A press the click guard takes.
    void pressConnectButton() {
        QVERIFY(waitUntil([] { return tunnel().canClick(); }));
        press(item("connectButton"));
    }
    void waitForState(TunnelController::State state) {
        QVERIFY2(waitUntil([&] { return tunnel().state() == state; }),
                 QMetaEnum::fromType<TunnelController::State>().valueToKey(int(tunnel().state())));
    }
    void signOut() {
        press(item("menuButton"));
        press(item("navSignOut"));
        QVERIFY(
            waitUntil([&] { return view->depth() == 1 && view->currentPage()->objectName() == "/login"; }));
    }
    // Signs in again as the login form does on success, and opens the connect screen.
    void signInAgain() {
        QVERIFY(signInDemoUser());
        NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/connect"));
        QVERIFY(waitUntil([&] { return view->currentPage()->objectName() == "/connect"; }));
    }
    static bool logHas(const QString &text) {
        const QStringList lines = run(LogManager::getLogList());
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString &line) { return line.contains(text); });
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(keepTunnelLines);
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
        QCOMPARE(
            backend->scenario("POST", "/scenario/users/demo/demo", {{"connectCount", 0}, {"connectLimit", 2}})
                .value("code")
                .toInt(-1),
            0);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void cleanup() {
        backend->scenario("DELETE", "/scenario/faults");
        view.reset();
        host.reset();
        g_tunnelLines.clear();
    }

    // A manual disconnect stops auto-connect for that session only: after signing out and in,
    // auto-connect brings the tunnel up by itself again. Each transition is logged with its reason.
    void autoConnectComesBackWithTheNextSession() {
        startHost({"--sim-connect-delay", "100", "--sim-disconnect-delay", "50"});
        startClient(host->socketPath(), true);
        openConnectScreen(view);
        waitForState(TunnelController::State::Connected);
        QCOMPARE(host->connectRequests(), 1);
        QVERIFY2(
            g_tunnelLines.contains(QStringLiteral("state Connecting -> Connected (the host's status event)")),
            qPrintable(g_tunnelLines.join('\n')));

        pressConnectButton();
        waitForState(TunnelController::State::Disconnected);
        QCOMPARE(tunnel().intent(), TunnelController::Intent::None);

        signOut();
        QCOMPARE(tunnel().intent(), TunnelController::Intent::None);
        signInAgain();
        QCOMPARE(tunnel().intent(), TunnelController::Intent::StayConnected);
        QVERIFY2(waitUntil([&] { return host->connectRequests() == 2; }),
                 "the second session did not connect");
        waitForState(TunnelController::State::Connected);
    }

    // Signing out while a connect waits for the backend's count check: the answer comes after the
    // sign-out, and no "connect" reaches the host for the session that ended.
    void signOutDuringAnAttemptSendsNoConnect() {
        startHost({"--sim-connect-delay", "100"});
        startClient(host->socketPath());
        openConnectScreen(view);
        waitForState(TunnelController::State::Disconnected);
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
        const QJsonObject late{{"path", QStringLiteral("/proxy/quillora") + QLatin1String(kCountPath)},
                               {"delayMs", 1500}};
        QCOMPARE(backend->scenario("POST", "/scenario/faults", late).value("code").toInt(-1), 0);

        pressConnectButton();
        QVERIFY(waitUntil([] { return tunnel().checking(); }));
        signOut();
        QVERIFY(!tunnel().checking());
        // The late answer arrives and the attempt ends where it waited.
        QVERIFY(waitForTaskEnd("connect button"));
        QVERIFY(postedWorkDone());
        QCOMPARE(host->connectRequests(), 0);
        QCOMPARE(tunnel().state(), TunnelController::State::Disconnected);
    }

    // A pick while disconnected takes nothing down, so it leaves nothing behind that would mute
    // the next failure: the failed connect that follows is told, and logged.
    void failureAfterAPickWhileDisconnectedIsTold_data() {
        QTest::addColumn<QStringList>("hostOptions");
        QTest::addColumn<bool>("killHostWhileConnecting");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("refused credentials") << QStringList{"--sim-fail-auth", "--sim-connect-delay", "100"}
                                             << false << "VPN authentication failed"
                                             << "VPN认证失败";
        QTest::newRow("host gone while connecting")
            << QStringList{"--sim-connect-delay", "60000"} << true << "VPN service not running"
            << "VPN服务未运行";
    }
    void failureAfterAPickWhileDisconnectedIsTold() {
        QFETCH(QStringList, hostOptions);
        QFETCH(bool, killHostWhileConnecting);
        QFETCH(QString, toast);
        QFETCH(QString, logLine);
        startHost(hostOptions);
        startClient(host->socketPath());
        ConnectScreenState *state = openConnectScreen(view);
        // The start has chosen its server: a pick made before would be overwritten by it.
        QVERIFY(waitUntil(
            [] { return InfoModel::serverList.size() >= 2 && !InfoModel::connectServer.isEmpty(); }));
        waitForState(TunnelController::State::Disconnected);
        state->serverPicked(InfoModel::serverList.at(1).server);
        QVERIFY(waitForTaskEnd("VpnChannel.disconnect"));

        ErrorToasts toasts;
        pressConnectButton();
        if (killHostWhileConnecting) {
            waitForState(TunnelController::State::Connecting);
            host->kill();
        }
        QVERIFY2(waitUntil([&] { return !toasts.texts.isEmpty(); }), qPrintable(host->log()));
        QCOMPARE(toasts.texts, QStringList{toast});
        QVERIFY(logHas(logLine));
    }

    // Without a host, picking a server is only a choice: no toast, no failure, a line in the log.
    void pickWithoutAHostIsQuiet() {
        QTemporaryDir nowhere;
        startClient(nowhere.filePath(QStringLiteral("vpnhost.sock")));
        ConnectScreenState *state = openConnectScreen(view);
        // The start has chosen its server: a pick made before would be overwritten by it.
        QVERIFY(waitUntil(
            [] { return InfoModel::serverList.size() >= 2 && !InfoModel::connectServer.isEmpty(); }));
        waitForState(TunnelController::State::HostAbsent);
        ErrorToasts toasts;
        QSignalSpy failures(&tunnel(), &TunnelController::failed);
        const QString picked = InfoModel::serverList.at(1).server;
        state->serverPicked(picked);
        QVERIFY(waitForTaskEnd("VpnChannel.disconnect"));
        QVERIFY(postedWorkDone());
        QCOMPARE(toasts.texts, QStringList{});
        QCOMPARE(failures.count(), 0);
        QCOMPARE(InfoModel::connectServer, picked);
        QVERIFY(logHas(QStringLiteral("切换服务：从")));
    }

    // A tunnel that comes back (sleep, a new network) is the same connection: "connected" is told
    // once per connection, not once per return; a new connection after a drop is told again.
    void comingBackIsNotANewConnection() {
        TunnelController controller;
        QSignalSpy connected(&controller, &TunnelController::tunnelConnected);
        const auto status = [&](const char *text) {
            TunnelControllerTestAccess::statusChange(
                controller, TunnelControllerTestAccess::statusEvent(QString::fromLatin1(text)));
        };
        status("connecting");
        status("connected");
        QCOMPARE(connected.count(), 1);
        status("reasserting");
        QCOMPARE(controller.state(), TunnelController::State::Reconnecting);
        QCOMPARE(controller.status(), FlutterVpnStatus::connecting);
        status("connected");
        status("reasserting");
        status("connected");
        QCOMPARE(connected.count(), 1);
        status("disconnected");
        status("connecting");
        status("connected");
        QCOMPARE(connected.count(), 2);
    }
};

QTEST_MAIN(TestTunnelIntent)
#include "tst_tunnelIntent.moc"
