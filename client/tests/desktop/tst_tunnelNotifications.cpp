/*
 * Drives the connect button through connect, drop and disconnect, and compares what the
 * notification service received with what the tunnel controller reported. One backend serves the
 * whole run, while init() gives each data row a new notification service. A test then starts its
 * own host, whose options decide how the tunnel behaves, and calls startClient(), which reads the
 * host's socket path and so needs the host first. State changes and notifications arrive
 * asynchronously, so the tests wait for them.
 */
#include "Screens/Connect/index.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "devBackend.h"
#include "model/Info.h"
#include "myApp.h"
#include "notificationService.h"
#include "testSupport.h"
#include "tunnel/tunnelController.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QScopeGuard>
#include <QTest>

using namespace TestSupport;

// The tunnel's notifications end to end: the connect screen's real QML (offscreen), the real dev
// backend over HTTPS and the real VPN host (simulated driver) over its socket, with a stand-in
// notification service on the test's session bus. The host's simulated tunnel drops a second after
// it came up.
class TestTunnelNotifications : public QObject {
    Q_OBJECT

    TestPki pki;
    // DevBackend keeps a reference to pki, so it stands after pki here and is destroyed before it.
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<NotificationService> service;
    std::unique_ptr<RootView> view;

    void startClient(const QString &lang) {
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("tunnelnotify")));
        settings.hostSocketPath = host->socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        QVERIFY(signInDemoUser());
        QVERIFY(openConnectScreen(view, lang));
        view->state->startNotifications();
        // The expected texts name the chosen server, so no test may press connect before one is
        // set.
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
    }
    // Presses through the accessibility action, which needs no pointer position. The same button
    // connects and disconnects, depending on the tunnel's state.
    void pressConnect() {
        QQuickItem *button = findItem(view->currentPage(), QStringLiteral("connectButton"));
        QAccessibleInterface *accessible = button ? QAccessible::queryAccessibleInterface(button) : nullptr;
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    TunnelController::State state() const { return ClientRoot::tunnel().state(); }

private slots:
    void initTestCase() {
        QVERIFY(pki.ok());
        backend = std::make_unique<DevBackend>(pki);
        QVERIFY(backend->start());
    }
    void init() {
        // The backend outlives each test, so the demo user's count and limit are set again first.
        // A reply without a code reads as -1 and fails here.
        QCOMPARE(
            backend->scenario("POST", "/scenario/users/demo/demo", {{"connectCount", 0}, {"connectLimit", 2}})
                .value("code")
                .toInt(-1),
            0);
        service = std::make_unique<NotificationService>();
        QVERIFY(service->start());
    }
    // Also runs after a test that stopped halfway, when host or view may still be null; reset()
    // accepts that.
    void cleanup() {
        view.reset();
        host.reset();
        service.reset();
        stopProcess();
    }

    void dropWhileHidden_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("dropped");
        // The demo account's first server, which a fresh client chooses.
        QTest::newRow("zh") << "zh"
                            << "已连接到 上海 Shanghai"
                            << "VPN连接已断开";
        // Empty means that the English wording is not pinned; the notification must still match
        // the controller's reason.
        QTest::newRow("en") << "en"
                            << "Connected to 上海 Shanghai"
                            << "";
    }
    // Connected: told with the server's name. The window hidden, the tunnel drops: told with the
    // reason the controller gives, in the language shown.
    void dropWhileHidden() {
        QFETCH(QString, lang);
        QFETCH(QString, connected);
        QFETCH(QString, dropped);
        host = std::make_unique<VpnHostProcess>(
            QStringList{"--sim-connect-delay", "150", "--sim-drop-after", "1"});
        QVERIFY(host->start());
        startClient(lang);
        view->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(view->window));

        QString reason;
        const QMetaObject::Connection told =
            connect(&ClientRoot::tunnel(), &TunnelController::failed, this,
                    [&](TunnelFailure, const QString &text) { reason = text; });
        // The handler writes to the local reason while the controller lives on, so it is
        // disconnected on each way out, including a failed QVERIFY.
        const auto forget = qScopeGuard([&] { disconnect(told); });
        pressConnect();
        QVERIFY(waitUntil([&] { return state() == TunnelController::State::Connected; }));
        QVERIFY(waitUntil([&] { return service->received.size() == 1; }));
        QCOMPARE(service->texts(), QStringList{QStringLiteral("Orbisgate | ") + connected});

        view->window->hide();
        QVERIFY(waitUntil([&] { return state() == TunnelController::State::Disconnected; }));
        QVERIFY(waitUntil([&] { return service->received.size() == 2; }));
        // Without this, two empty strings would pass the comparison below.
        QVERIFY(!reason.isEmpty());
        if (!dropped.isEmpty())
            QCOMPARE(reason, dropped);
        QCOMPARE(service->received.at(1).body, reason);
        QVERIFY(!view->window->isVisible());
    }

    // A disconnect the user asked for is not told: after it, the next notification is the next
    // connect's.
    void disconnectAskedForIsNotTold() {
        host = std::make_unique<VpnHostProcess>(
            QStringList{"--sim-connect-delay", "150", "--sim-disconnect-delay", "80"});
        QVERIFY(host->start());
        startClient(QStringLiteral("en"));
        pressConnect();
        QVERIFY(waitUntil([&] { return state() == TunnelController::State::Connected; }));
        QVERIFY(waitUntil([&] { return ClientRoot::tunnel().canClick(); }));
        pressConnect();
        QVERIFY(waitUntil([&] { return state() == TunnelController::State::Disconnected; }));
        QVERIFY(waitUntil([&] { return ClientRoot::tunnel().canClick(); }));
        pressConnect();
        QVERIFY(waitUntil([&] { return state() == TunnelController::State::Connected; }));
        const QString told = QStringLiteral("Orbisgate | Connected to 上海 Shanghai");
        // With >= a surplus notification still ends the wait, and the comparison then shows it. A
        // told disconnect would come between the two connects and break the match at the second
        // entry.
        QVERIFY(waitUntil([&] { return service->received.size() >= 2; }));
        QCOMPARE(service->texts(), (QStringList{told, told}));
    }
};

// Creates the GUI application object that the QML window needs. The .moc include follows because
// the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestTunnelNotifications)
#include "tst_tunnelNotifications.moc"
