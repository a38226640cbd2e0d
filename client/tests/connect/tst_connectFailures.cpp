/*
 * Runs the connect screen in the test process against a dev backend and a VPN host started with
 * options that make it fail in a chosen way. The backend is shared by all cases, while the host
 * and the view belong to one case and are dropped in cleanup. A case starts the client on a socket
 * path, opens the screen, presses the connect button through its accessibility interface, then
 * checks what the user sees. The client has to be started and signed in before the screen is
 * opened, because the screen loads its server list from the backend.
 */
#include "Screens/Connect/index.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "testSupport.h"
#include "tunnel/tunnelController.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QTest>

using namespace TestSupport;

// Every way a connect fails, and a drop, reach the user on the real connect screen: a toast in the
// screen's language, a line in the local log, and a button that can be pressed again. Against the
// real dev backend over HTTPS and the real VPN host (simulated driver) with its failure options.
class TestConnectFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPki> pki;
    // Members are destroyed in reverse order, so the view goes first, then the host, the backend
    // and the keys it was built with.
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<RootView> view;

    // The request that shows a connect attempt has begun. A press is expected to send exactly one,
    // with or without a running host, so counting it tells a live button from a dead one.
    static constexpr const char *kCountPath = "/proxy/quillora/api/vpn-users/client/auth/getConnectCount";

    // The host given, if any; the client signed in to the demo account with it.
    void startClient(const QString &socketPath) {
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("failures")), 0.05);
        settings.hostSocketPath = socketPath;
        startProcess(settings);
        LoadingOverlay::dismiss();
        // QVERIFY returns without a value, so the helpers using it must be void. A failure here
        // leaves only this helper: the test is marked failed, but its caller carries on.
        QVERIFY(signInDemoUser());
        backend->scenario("DELETE", "/scenario/requests");
    }
    // Looks only in the current page, so a screen must be open. textOf uses the result unchecked,
    // so the name it gets has to exist there.
    QQuickItem *item(const QString &name) { return findItem(view->currentPage(), name); }
    QString textOf(const QString &name) { return item(name)->property("text").toString(); }
    // Presses through the accessibility interface rather than with a mouse click, so the control's
    // position does not matter, but it must offer an action interface.
    static void press(QQuickItem *control) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    int countRequests() { return backend->requests(QLatin1String(kCountPath)).size(); }
    static QStringList logLines() { return run(LogManager::getLogList()); }
    static bool logHas(const QString &text) {
        const QStringList lines = logLines();
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&](const QString &line) { return line.contains(text); });
    }

    // The button is back: its label, no spinner, and a press starts another attempt.
    void verifyButtonUsable(const QString &label) {
        // The label is read only once the tunnel accepts clicks and no check is running, since
        // before that it may still show the attempt in progress.
        QVERIFY(
            waitUntil([&] { return ClientRoot::tunnel().canClick() && !ClientRoot::tunnel().checking(); }));
        QCOMPARE(textOf("connectButton"), label);
        // Counted relative to now because the failed attempt has already sent requests: with 1 on
        // record, the press must bring it to 2.
        const int before = countRequests();
        press(item("connectButton"));
        QVERIFY2(waitUntil([&] { return countRequests() == before + 1; }),
                 "a press after the failure did nothing");
    }

private slots:
    void initTestCase() {
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
        // A reply without a code reads as -1, so it fails here just as an error code does.
        QCOMPARE(
            backend->scenario("POST", "/scenario/users/demo/demo", {{"connectCount", 0}, {"connectLimit", 2}})
                .value("code")
                .toInt(-1),
            0);
    }
    // Runs after every data row, failed ones too. The view goes while its host still exists; with
    // no host, the second reset does nothing.
    void cleanup() {
        view.reset();
        host.reset();
    }

    void failureShowsItsReason_data() {
        QTest::addColumn<QStringList>("hostOptions");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("logLine"); // the start of the line in the local log
        QTest::addColumn<QString>("buttonLabel");
        const QStringList failAuth{"--sim-fail-auth"};
        // The demo account's first server, which the first attempt picks.
        const QStringList refuseServer{"--sim-refuse-server", "sh.demo.orbisgate.test"};
        const QStringList dropAfter{"--sim-drop-after", "1"};
        // The log column is Chinese in the English rows too: the toast and the button follow the
        // screen's language, the log line does not.
        QTest::newRow("auth failed, en") << failAuth << "en"
                                         << "VPN authentication failed"
                                         << "VPN认证失败"
                                         << "Connect";
        QTest::newRow("auth failed, zh") << failAuth << "zh"
                                         << "VPN认证失败"
                                         << "VPN认证失败"
                                         << "连接";
        QTest::newRow("server refused, en") << refuseServer << "en"
                                            << "The server cannot be reached"
                                            << "无法连接到服务器"
                                            << "Connect";
        QTest::newRow("server refused, zh") << refuseServer << "zh"
                                            << "无法连接到服务器"
                                            << "无法连接到服务器"
                                            << "连接";
        QTest::newRow("dropped, en") << dropAfter << "en"
                                     << "The VPN connection dropped"
                                     << "VPN连接已断开"
                                     << "Connect";
        QTest::newRow("dropped, zh") << dropAfter << "zh"
                                     << "VPN连接已断开"
                                     << "VPN连接已断开"
                                     << "连接";
    }
    void failureShowsItsReason() {
        QFETCH(QStringList, hostOptions);
        QFETCH(QString, lang);
        QFETCH(QString, toast);
        QFETCH(QString, logLine);
        QFETCH(QString, buttonLabel);
        host = std::make_unique<VpnHostProcess>(hostOptions + QStringList{"--sim-connect-delay", "100"});
        QVERIFY(host->start());
        startClient(host->socketPath());
        ConnectScreenState *state = openConnectScreen(view, lang);
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        // The refusal option names this server, so if another one were picked first, those rows
        // would no longer meet a refusal.
        QCOMPARE(InfoModel::connectServer, QStringLiteral("sh.demo.orbisgate.test"));

        ErrorToasts toasts;
        press(item("connectButton"));
        QVERIFY2(waitUntil([&] { return !toasts.texts.isEmpty(); }, std::chrono::seconds(20)),
                 qPrintable(host->log()));
        // Comparing the whole list also catches a second toast for the same failure.
        QCOMPARE(toasts.texts, QStringList{toast});
        // Read without waiting: the status must already be disconnected by the time the toast is
        // seen.
        QCOMPARE(state->vpnStatus, FlutterVpnStatus::disconnected);
        QVERIFY2(logHas(logLine), qPrintable(logLines().join('\n')));
        verifyButtonUsable(buttonLabel);
    }

    // No host at start: the screen still loads the server list and the records, says there is no
    // VPN service, and a press says why it cannot connect.
    void noHostAtStart_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("buttonLabel");
        QTest::newRow("en") << "en"
                            << "VPN service not running"
                            << "Connect";
        QTest::newRow("zh") << "zh"
                            << "VPN服务未运行"
                            << "连接";
    }
    void noHostAtStart() {
        QFETCH(QString, lang);
        QFETCH(QString, reason);
        QFETCH(QString, buttonLabel);
        // An existing but empty folder, so the socket path is well formed and nothing listens on
        // it.
        QTemporaryDir nowhere;
        startClient(nowhere.filePath(QStringLiteral("vpnhost.sock")));
        ConnectScreenState *state = openConnectScreen(view, lang);
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        QVERIFY(!state->servers().isEmpty());
        QVERIFY(waitUntil([&] { return !item("noRecords")->isVisible(); })); // the sign-in left a record
        QVERIFY(waitUntil([&] { return textOf("statusLabel") == reason; }));
        QVERIFY2(logHas(QStringLiteral("VPN服务未运行")), qPrintable(logLines().join('\n')));

        ErrorToasts toasts;
        press(item("connectButton"));
        QVERIFY(waitUntil([&] { return !toasts.texts.isEmpty(); }));
        QCOMPARE(toasts.texts, QStringList{reason});
        verifyButtonUsable(buttonLabel);
    }

    // The host comes after the client: the screen shows its true state, and a connect works.
    void hostArrivingLaterIsFound() {
        // Built but not started, which gives the client a socket path before anything listens
        // there.
        host = std::make_unique<VpnHostProcess>(QStringList{"--sim-connect-delay", "100"});
        startClient(host->socketPath());
        openConnectScreen(view, QStringLiteral("en"));
        QVERIFY(waitUntil([&] { return textOf("statusLabel") == QLatin1String("VPN service not running"); }));
        // Started only after the label has reported the missing service, so the client must notice
        // the host by itself, with no press or restart.
        QVERIFY(host->start());
        QVERIFY(waitUntil([&] { return textOf("statusLabel") == QLatin1String("Disconnected"); }));
        press(item("connectButton"));
        QVERIFY(waitUntil([&] { return textOf("statusLabel") == QLatin1String("Connection succeeded"); }));
    }
};

// Runs initTestCase once, then the test slots in the order declared, each _data slot filling the
// table for the slot it is named after.
QTEST_MAIN(TestConnectFailures)
#include "tst_connectFailures.moc"
