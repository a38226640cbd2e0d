#include "Screens/Connect/index.h"
#include "channelNames.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "components/pendingSaves.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "hostSocketTap.h"
#include "model/Info.h"
#include "myApp.h"
#include "orderedMap.h"
#include "testSupport.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QScopeGuard>
#include <QTest>

#include <functional>

using namespace TestSupport;
namespace names = channel::names;

using Action = std::function<void()>;
Q_DECLARE_METATYPE(Action)

// The kill switch from the side navigation to the host: the choice is kept like auto-connect, the
// connect the host receives carries it, and a tunnel that drops under it comes back straight
// through the host (the backend is out of reach) until the user gives it up, which opens the
// machine. The real connect screen and side navigation against the real dev backend over HTTPS and
// the real VPN host (simulated driver), whose socket a tap stands in front of to read each call as
// the host received it.
class TestKillSwitch : public QObject {
    Q_OBJECT

    static constexpr const char *kCountPath = "/proxy/quillora/api/vpn-users/client/auth/getConnectCount";
    static constexpr const char *kServerListPath =
        "/proxy/quillora/api/vpn-users/client/auth/getEnableVpnConfig";
    std::unique_ptr<TestPki> pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<HostSocketTap> tap;
    std::unique_ptr<RootView> view;
    QString scope;

    void startHost(const QStringList &options) {
        host = std::make_unique<VpnHostProcess>(options);
        QVERIFY(host->start());
        tap = std::make_unique<HostSocketTap>(host->socketPath());
        QVERIFY(tap->listen());
    }
    // A first start of the client in a fresh store; timeScale scales every duration (1: real time).
    void startClient(double timeScale) {
        scope = uniqueScope(QStringLiteral("killSwitch"));
        startOnTheStore(timeScale);
    }
    // The client started again on the same store, as after quitting it.
    void restartClient(double timeScale) {
        view.reset();
        stopProcess();
        startOnTheStore(timeScale);
    }
    void startOnTheStore(double timeScale) {
        ClientSettings settings = backend->clientSettings(scope, timeScale);
        settings.hostSocketPath = tap->socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        QVERIFY(signInDemoUser());
    }
    static TunnelController &tunnel() { return ClientRoot::tunnel(); }
    QQuickItem *item(const QString &name) { return findItem(view->currentPage(), name); }
    static QAccessibleInterface *accessible(QQuickItem *control) {
        return control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    }
    static void act(QQuickItem *control, const QString &action) {
        QAccessibleInterface *a11y = accessible(control);
        QVERIFY(a11y && a11y->actionInterface());
        a11y->actionInterface()->doAction(action);
    }
    void openNav() {
        act(item("menuButton"), QAccessibleActionInterface::pressAction());
        QVERIFY(waitUntil([&] { return item("connectNav")->x() == 0; }));
    }
    void closeNav() {
        QMetaObject::invokeMethod(item("connectNav")->parentItem(), "close", Q_ARG(QVariant, QVariant()));
        QVERIFY(waitUntil([&] { return !item("connectNav")->isVisible(); }));
    }
    // Turns a switch of the side navigation to `on` as a screen reader's user does.
    void switchTo(const QString &name, bool on) {
        QAccessibleInterface *a11y = accessible(item(name));
        QVERIFY(a11y);
        if (a11y->state().checked != on) {
            act(item(name), QAccessibleActionInterface::toggleAction());
        }
        QVERIFY(waitUntil([&] { return a11y->state().checked == on; }));
    }
    void chooseKillSwitch(bool killSwitch, bool allowLocalNetwork) {
        openNav();
        // The local network is chosen beside the kill switch, so it is set while that is on.
        switchTo("navKillSwitch", true);
        switchTo("navAllowLocalNetwork", allowLocalNetwork);
        switchTo("navKillSwitch", killSwitch);
        closeNav();
    }
    void pressConnectButton() {
        QVERIFY(waitUntil([] { return tunnel().canClick(); }));
        act(item("connectButton"), QAccessibleActionInterface::pressAction());
    }
    void waitForState(TunnelController::State state) {
        QVERIFY2(waitUntil([&] { return tunnel().state() == state; }),
                 QMetaEnum::fromType<TunnelController::State>().valueToKey(int(tunnel().state())));
    }
    QList<channel::OrderedMap> connectsReceived() const {
        QList<channel::OrderedMap> maps;
        for (const channel::MethodCall &call : tap->callsOf(names::kConnect)) {
            maps << channel::asOrderedMap(call.argument).value_or(channel::OrderedMap());
        }
        return maps;
    }
    static QString field(const channel::OrderedMap &map, QLatin1StringView key) {
        const QVariant value = map.value(key.toString());
        return value.isValid() ? value.toString() : QStringLiteral("<absent>");
    }
    // The calls the host received after the first `skip` ones, by method name.
    QStringList methodsAfter(qsizetype skip) const {
        QStringList methods;
        for (const channel::MethodCall &call : tap->calls().mid(skip)) {
            methods << call.method;
        }
        return methods;
    }
    // A tunnel up through the connect button with the choice given, under a host started with the
    // options given, on a clock of that scale.
    void connectedWith(const QStringList &hostOptions, double timeScale, bool killSwitch,
                       bool allowLocalNetwork) {
        startHost(hostOptions);
        startClient(timeScale);
        QVERIFY(openConnectScreen(view));
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
        chooseKillSwitch(killSwitch, allowLocalNetwork);
        pressConnectButton();
        waitForState(TunnelController::State::Connected);
    }
    // Connected with the kill switch on, under a host whose tunnel drops on its own: waits for the
    // drop, which the kill switch holds closed. The backend's journal starts over after the connect.
    void heldClosedAfterADrop(double timeScale, const QString &dropAfterSeconds) {
        connectedWith({"--sim-connect-delay", "100", "--sim-disconnect-delay", "50", "--sim-drop-after",
                       dropAfterSeconds},
                      timeScale, true, false);
        if (QTest::currentTestFailed()) {
            return;
        }
        backend->scenario("DELETE", "/scenario/requests");
        waitForState(TunnelController::State::HeldClosed);
    }

private slots:
    void initTestCase() {
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
        QCOMPARE(
            backend->scenario("POST", "/scenario/users/demo/demo", {{"connectCount", 0}, {"connectLimit", 5}})
                .value("code")
                .toInt(-1),
            0);
    }
    void cleanup() {
        view.reset();
        tap.reset();
        host.reset();
        LoadingOverlay::dismiss();
        stopProcess();
    }

    // Off unless chosen; the local network can be chosen only beside the kill switch; both are
    // kept in the preference store and shown again after a restart, as auto-connect is.
    void choicesSurviveARestart() {
        startHost({});
        startClient(0.05);
        QVERIFY(openConnectScreen(view));
        openNav();
        QAccessibleInterface *killSwitch = accessible(item("navKillSwitch"));
        QAccessibleInterface *localNetwork = accessible(item("navAllowLocalNetwork"));
        QVERIFY(killSwitch && localNetwork);
        QVERIFY(!killSwitch->state().checked);
        QVERIFY(!item("navAllowLocalNetwork")->isEnabled());
        act(item("navAllowLocalNetwork"), QAccessibleActionInterface::toggleAction());
        QVERIFY(postedWorkDone());
        QVERIFY(!localNetwork->state().checked); // no choice of it without the kill switch
        switchTo("navKillSwitch", true);
        QVERIFY(item("navAllowLocalNetwork")->isEnabled());
        switchTo("navAllowLocalNetwork", true);

        restartClient(0.05);
        QCOMPARE(run(PreferenceStore::handle())->boolean("SPKey_KILLSWITCH"), std::optional(true));
        QCOMPARE(run(PreferenceStore::handle())->boolean("SPKey_ALLOWLOCALNETWORK"), std::optional(true));
        QVERIFY(openConnectScreen(view));
        openNav();
        QVERIFY(waitUntil([&] { return accessible(item("navKillSwitch"))->state().checked; }));
        QVERIFY(accessible(item("navAllowLocalNetwork"))->state().checked);

        // Off again, the local network keeps its choice but cannot be reached, also after a restart.
        switchTo("navKillSwitch", false);
        restartClient(0.05);
        QVERIFY(openConnectScreen(view));
        openNav();
        QVERIFY(postedWorkDone());
        QVERIFY(waitUntil([&] { return !item("navAllowLocalNetwork")->isEnabled(); }));
        QVERIFY(!accessible(item("navKillSwitch"))->state().checked);
        QCOMPARE(run(PreferenceStore::handle())->boolean("SPKey_KILLSWITCH"), std::optional(false));
    }

    // The connect the host receives carries the user's choice; the local network is let through
    // only beside the kill switch.
    void connectCarriesTheChoice_data() {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("allowLocalNetwork");
        QTest::addColumn<QString>("sentKillSwitch");
        QTest::addColumn<QString>("sentLocalNetwork");
        QTest::newRow("off") << false << false << "false"
                             << "false";
        QTest::newRow("on") << true << false << "true"
                            << "false";
        QTest::newRow("on with the local network") << true << true << "true"
                                                   << "true";
        QTest::newRow("off, local network chosen before") << false << true << "false"
                                                          << "false";
    }
    void connectCarriesTheChoice() {
        QFETCH(bool, killSwitch);
        QFETCH(bool, allowLocalNetwork);
        QFETCH(QString, sentKillSwitch);
        QFETCH(QString, sentLocalNetwork);
        connectedWith({"--sim-connect-delay", "100"}, 0.05, killSwitch, allowLocalNetwork);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QList<channel::OrderedMap> connects = connectsReceived();
        QCOMPARE(connects.size(), 1);
        QCOMPARE(field(connects[0], names::kConnectServer), InfoModel::connectServer);
        QCOMPARE(field(connects[0], names::kConnectKillSwitch), sentKillSwitch);
        QCOMPARE(field(connects[0], names::kConnectAllowLocalNetwork), sentLocalNetwork);

        // Changed while connected: the screen says it applies from the next connect.
        openNav();
        QQuickItem *note = item("navKillSwitchNote");
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->property("text").toString(), QStringLiteral("Applies from the next connect"));
    }

    // A drop under the kill switch: the status says the network stays closed, the button gives up,
    // and the tunnel comes back by itself with the same server and profile, straight to the host:
    // the backend hears neither the count check nor the server list.
    void dropComesBackThroughTheHostAlone() {
        heldClosedAfterADrop(0.05, "1");
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(item("statusLabel")->property("text").toString(),
                 QStringLiteral("Kill switch on: the network stays closed until the tunnel is back"));
        QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Disconnect"));
        QVERIFY2(waitUntil([&] { return connectsReceived().size() >= 2; }), qPrintable(host->log()));
        waitForState(TunnelController::State::Connected);
        QCOMPARE(backend->requests(QLatin1String(kCountPath)).size(), 0);
        QCOMPARE(backend->requests(QLatin1String(kServerListPath)).size(), 0);
        const QList<channel::OrderedMap> connects = connectsReceived();
        for (QLatin1StringView key : {names::kConnectServer, names::kConnectSecurity, names::kConnectUsername,
                                      names::kConnectKillSwitch, names::kConnectAllowLocalNetwork}) {
            QCOMPARE(field(connects[1], key), field(connects[0], key));
        }
        QCOMPARE(field(connects[1], names::kConnectKillSwitch), QStringLiteral("true"));
        QVERIFY(tap->callsOf(names::kDisconnect).isEmpty()); // nothing opened the machine
    }

    // Every way a user gives up a held tunnel sends disconnect, which opens the machine. On a clock
    // where the tunnel comes back only three seconds after the drop, the held state lasts.
    void givingUpSendsDisconnect_data() {
        QTest::addColumn<Action>("giveUp");
        QTest::addColumn<bool>("endsDisconnected");
        QTest::newRow("the button") << Action([this] { pressConnectButton(); }) << true;
        QTest::newRow("the kill switch off") << Action([this] {
            openNav();
            switchTo("navKillSwitch", false);
        }) << true;
        QTest::newRow("signing out") << Action([this] {
            openNav();
            act(item("navSignOut"), QAccessibleActionInterface::pressAction());
        }) << true;
        QTest::newRow("quitting") << Action([] {
            tunnel().releaseBeforeQuit();
            QVERIFY(PendingSaves::count() > 0); // the stop waits for the host's answer
        }) << false;
    }
    void givingUpSendsDisconnect() {
        QFETCH(Action, giveUp);
        QFETCH(bool, endsDisconnected);
        heldClosedAfterADrop(3.0, "4");
        if (QTest::currentTestFailed()) {
            return;
        }
        const qsizetype before = tap->calls().size();
        giveUp();
        QVERIFY(waitUntil([&] { return methodsAfter(before).contains(names::kDisconnect); }));
        QVERIFY(!methodsAfter(before).contains(names::kConnect));
        QVERIFY(waitUntil([] { return PendingSaves::count() == 0; }));
        if (endsDisconnected) {
            waitForState(TunnelController::State::Disconnected);
            QCOMPARE(tunnel().intent(), TunnelController::Intent::None);
        }
    }

    // A sign-out in the moment the tunnel comes back: the connect on its way is followed by the
    // disconnect, nothing comes back after it, and the next session connects through the backend
    // as any first connect does, with the kill switch still chosen.
    void signOutRacingTheComeBackThenASecondSession() {
        heldClosedAfterADrop(0.05, "1");
        if (QTest::currentTestFailed()) {
            return;
        }
        ConnectScreenState *state = view->currentPage()->findChild<ConnectScreenState *>("connectState");
        QVERIFY(state);
        bool signedOut = false;
        const QMetaObject::Connection hook = connect(&tunnel(), &TunnelController::changed, this, [&] {
            if (!signedOut && tunnel().state() == TunnelController::State::Connecting) {
                signedOut = true;
                state->signOut();
            }
        });
        const auto unhook = qScopeGuard([&] { disconnect(hook); });
        QVERIFY(waitUntil([&] { return signedOut; }));
        QVERIFY(waitUntil([&] { return view->currentPage()->objectName() == "/login"; }));
        QVERIFY2(waitUntil([&] {
                     const QStringList methods = methodsAfter(0);
                     return methods.lastIndexOf(names::kDisconnect) > methods.lastIndexOf(names::kConnect);
                 }),
                 qPrintable(methodsAfter(0).join(' ')));
        QCOMPARE(connectsReceived().size(), 2);
        QVERIFY(waitUntil([] { return run(VpnChannel::getVpnStatus()) == FlutterVpnStatus::disconnected; }));
        waitForState(TunnelController::State::Disconnected);

        // The second session.
        QVERIFY(signInDemoUser());
        NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/connect"));
        QVERIFY(waitUntil([&] { return view->currentPage()->objectName() == "/connect"; }));
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
        QCOMPARE(connectsReceived().size(), 2); // nothing came back on its own
        backend->scenario("DELETE", "/scenario/requests");
        pressConnectButton();
        QVERIFY(waitUntil([&] { return connectsReceived().size() == 3; }));
        QCOMPARE(field(connectsReceived().constLast(), names::kConnectKillSwitch), QStringLiteral("true"));
        QCOMPARE(backend->requests(QLatin1String(kCountPath)).size(), 1);
        waitForState(TunnelController::State::Connected);
    }

    // The host closes the machine only once a kill switch tunnel has come up: a first connect that
    // fails before that leaves it open, so the client holds nothing and sends nothing more.
    void firstConnectThatNeverCameUpHoldsNothing() {
        startHost({"--sim-connect-delay", "100", "--sim-disconnect-delay", "50", "--sim-fail-auth"});
        startClient(0.05);
        QVERIFY(openConnectScreen(view));
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
        chooseKillSwitch(true, false);
        pressConnectButton();
        QVERIFY2(waitUntil([&] { return connectsReceived().size() == 1; }), qPrintable(host->log()));
        QVERIFY2(waitUntil([] { return tunnel().state() != TunnelController::State::Connecting; }),
                 qPrintable(host->log()));
        QCOMPARE(tunnel().state(), TunnelController::State::Disconnected);
        QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Connect"));
    }

    // Turned off while the tunnel was up, the kill switch still holds that tunnel's drop: the
    // client opens the machine at once rather than hold it closed for a choice the user dropped.
    void dropAfterTurningItOffOpensTheMachine() {
        connectedWith({"--sim-connect-delay", "100", "--sim-disconnect-delay", "50", "--sim-drop-after", "2"},
                      0.05, true, false);
        if (QTest::currentTestFailed()) {
            return;
        }
        const qsizetype before = tap->calls().size();
        chooseKillSwitch(false, false);
        QVERIFY2(waitUntil([&] { return methodsAfter(before).contains(names::kDisconnect); }),
                 qPrintable(host->log()));
        QCOMPARE(tunnel().state(), TunnelController::State::Disconnected);
        QVERIFY(!methodsAfter(before).contains(names::kConnect));
    }
};

QTEST_MAIN(TestKillSwitch)
#include "tst_killSwitch.moc"
