#include "Screens/Connect/index.h"
#include "Screens/Connect/vpn/VpnChannel.h"
#include "components/api.h"
#include "components/async.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "testSupport.h"
#include "tunnelControllerTestAccess.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QDateTime>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

using namespace TestSupport;

// The connect screen's real QML, offscreen, against the real dev backend over HTTPS and the real
// VPN host (simulated driver) over its socket, on a shortened clock.
class TestConnectScreen : public QObject {
    Q_OBJECT

    static constexpr double kTimeScale = 0.05; // 30 s ticks take 1.5 s, the 1 s guard 50 ms
    // The start-up delay before the first automatic attempt (1 s) on that clock, less a timer's
    // early firing: no attempt may come sooner after the server list was loaded.
    static constexpr qint64 kEarliestAutoConnectMs = 45;
    // Two automatic-connect ticks on that clock: a timer still running would fire within it.
    static constexpr int kTwoTicksMs = 3000;
    // Bounds on waits for what comes in a few scaled ticks, generous for a sanitized build
    // sharing the machine; none of them is a speed measurement.
    static constexpr std::chrono::seconds kTicksLimit{30};
    std::unique_ptr<TestPki> pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<RootView> view;
    QString scope;

    void startClient(double timeScale = kTimeScale) {
        scope = uniqueScope(QStringLiteral("connect"));
        ClientSettings settings = backend->clientSettings(scope, timeScale);
        settings.hostSocketPath = host->socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        QVERIFY(signInDemoUser());
        backend->scenario("DELETE", "/scenario/requests");
    }

    void store(const QString &key, const QVariant &value) {
        PreferenceStore *prefs = run(PreferenceStore::handle());
        if (value.typeId() == QMetaType::Bool) {
            prefs->setBool(key, value.toBool());
        } else {
            prefs->setString(key, value.toString());
        }
    }

    ConnectScreenState *openConnectScreen(const QString &lang = QStringLiteral("en")) {
        return TestSupport::openConnectScreen(view, lang);
    }

    static constexpr const char *kCountPath = "/proxy/quillora/api/vpn-users/client/auth/getConnectCount";
    static constexpr const char *kServerListPath =
        "/proxy/quillora/api/vpn-users/client/auth/getEnableVpnConfig";
    int countRequests() { return backend->requests(kCountPath).size(); }
    // The journal entries of a path, oldest first.
    QList<QJsonObject> journal(const char *path) {
        QList<QJsonObject> entries;
        for (const QJsonValue &entry : backend->requests(QLatin1String(path)))
            entries << entry.toObject();
        return entries;
    }
    static QDateTime receivedAt(const QJsonObject &entry) {
        return QDateTime::fromString(entry.value("receivedAt").toString(), Qt::ISODateWithMs);
    }
    QString hostStatus() { return flutterVpnStatusText(run(VpnChannel::getVpnStatus())); }
    void setUser(const QJsonObject &changes) {
        QCOMPARE(backend->scenario("POST", "/scenario/users/demo/demo", changes).value("code").toInt(-1), 0);
    }
    static void press(QQuickItem *control) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QQuickItem *item(const QString &name) { return findItem(view->currentPage(), name); }
    QString textOf(const QString &name) { return item(name)->property("text").toString(); }
    // What the server picker offers, one "area = address" line per entry, in its order.
    QStringList pickerEntries() {
        QQuickItem *picker = item("serverPicker");
        QStringList entries;
        for (int index = 0; index < picker->property("count").toInt(); ++index) {
            QString area;
            QVariant server;
            QMetaObject::invokeMethod(picker, "textAt", Q_RETURN_ARG(QString, area), Q_ARG(int, index));
            QMetaObject::invokeMethod(picker, "valueAt", Q_RETURN_ARG(QVariant, server), Q_ARG(int, index));
            entries << area + QStringLiteral(" = ") + server.toString();
        }
        return entries;
    }

    // The connect screen with a tunnel up on the first of at least three servers.
    void connectToTheFirstOfThree(ConnectScreenState *&state) {
        state = openConnectScreen();
        QVERIFY(waitUntil([&] { return InfoModel::serverList.size() >= 3; }));
        press(item("connectButton"));
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
    }

private slots:
    void initTestCase() {
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());
    }
    void init() {
        host = std::make_unique<VpnHostProcess>(
            QStringList{"--sim-connect-delay", "150", "--sim-disconnect-delay", "80"});
        QVERIFY(host->start());
        setUser({{"connectCount", 0}, {"connectLimit", 2}});
        startClient();
    }
    void cleanup() {
        view.reset();
        host.reset();
    }

    void wholeRoadConnectWatchSwitchDisconnectSignOut() {
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        QCOMPARE(textOf("statusLabel"), QStringLiteral("Disconnected"));
        QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Connect"));
        // The sign-in left a record; the screen asks for the records beside the server list.
        QVERIFY(waitUntil([&] { return !item("noRecords")->isVisible(); }));

        press(item("connectButton"));
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        QCOMPARE(textOf("statusLabel"), QStringLiteral("Connection succeeded"));
        QCOMPARE(textOf("statusLine"), QStringLiteral("Connected"));
        QCOMPARE(item("connectButton")->property("text").toString(), QStringLiteral("Disconnect"));
        QVERIFY(waitUntil([&] { return state->flowReceived > 0 && state->timeSecond >= 1; }, kTicksLimit));
        QVERIFY(textOf("downRate").toDouble() > 0);
        QVERIFY(textOf("timeLine").startsWith(QStringLiteral("Connection time: 00 : 00 : 0")));
        QCOMPARE(run(PreferenceStore::handle())->string("SPKey_SERVER"),
                 std::optional(InfoModel::connectServer));

        // Switching server while connected reconnects to the new one.
        const QString first = InfoModel::connectServer;
        QVERIFY(InfoModel::serverList.size() >= 2);
        const QString second = InfoModel::serverList.at(1).server;
        const int before = countRequests();
        QVERIFY(waitUntil(
            [&] { return ClientRoot::tunnel().canClick(); })); // the reconnect is a click of its own
        state->serverPicked(second);
        QVERIFY((ClientRoot::tunnel().intent() == TunnelController::Intent::SwitchServer));
        QVERIFY(waitUntil([&] { return countRequests() == before + 1; }));
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        QCOMPARE(InfoModel::connectServer, second);
        QVERIFY(!(ClientRoot::tunnel().intent() == TunnelController::Intent::SwitchServer));
        QVERIFY(first != second);

        // Disconnect with the button; the time and rates go back to zero.
        QVERIFY(waitUntil([&] { return ClientRoot::tunnel().canClick(); }));
        press(item("connectButton"));
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::disconnected; }));
        QCOMPARE(ClientRoot::tunnel().intent(), TunnelController::Intent::None);
        QCOMPARE(state->flowReceived, 0);
        QCOMPARE(textOf("timeLine"), QStringLiteral("Connection time: 00 : 00 : 00"));

        // Sign out from the side navigation: the login screen is the only route left.
        press(item("menuButton"));
        press(item("navSignOut"));
        QVERIFY(
            waitUntil([&] { return view->depth() == 1 && view->currentPage()->objectName() == "/login"; }));
        QVERIFY(InfoModel::token.isEmpty());
    }

    // A pick while the tunnel is coming up for an earlier pick still ends on a tunnel, to the
    // server picked last.
    void quickSecondPickEndsOnTheLastServer() {
        ConnectScreenState *state = nullptr;
        connectToTheFirstOfThree(state);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString second = InfoModel::serverList.at(1).server;
        const QString third = InfoModel::serverList.at(2).server;
        state->serverPicked(second);
        QVERIFY(waitUntil([&] { return host->log().contains("connecting to " + second); }));
        state->serverPicked(third);
        QVERIFY2(waitUntil([&] { return host->log().contains("connected to " + third); }),
                 qPrintable(host->log()));
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        QCOMPARE(InfoModel::connectServer, third);
    }

    // The pick lands after the connect for the earlier pick left for the host and before the host's
    // first status for it came back: the switch still takes that tunnel down and ends on the last
    // pick. The pick is made inside the attempt's own step, in the first change after the connect
    // for the second server has been written to the host, so no status event can come in between.
    void pickBeforeTheHostsFirstStatusEndsOnTheLastServer() {
        ConnectScreenState *state = nullptr;
        connectToTheFirstOfThree(state);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString second = InfoModel::serverList.at(1).server;
        const QString third = InfoModel::serverList.at(2).server;
        bool picked = false;
        const QMetaObject::Connection hook =
            connect(&ClientRoot::tunnel(), &TunnelController::changed, this, [&] {
                if (!picked && InfoModel::connectServer == second &&
                    Async::runningCount("VpnChannel.connect") > 0) {
                    picked = true;
                    state->serverPicked(third);
                }
            });
        const auto unhook = qScopeGuard([&] { disconnect(hook); });
        state->serverPicked(second);
        QVERIFY(waitUntil([&] { return picked; }));
        QVERIFY2(waitUntil([&] { return host->log().contains("connected to " + third); }),
                 qPrintable(host->log()));
        QVERIFY(host->log().contains("connecting to " + second)); // the window was really crossed
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        QCOMPARE(InfoModel::connectServer, third);
    }

    // The reconnect for a pick is not a press: a pick right after pressing Connect, on a guard
    // long enough that the host is down for the pick well before it ends, still connects.
    void pickRightAfterAPressConnectsToThePick() {
        startClient(10.0); // a ten-second click guard
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return InfoModel::serverList.size() >= 2; }));
        const QString second = InfoModel::serverList.at(1).server;
        press(item("connectButton"));
        QVERIFY(waitUntil([&] { return host->log().contains("connecting to " + InfoModel::connectServer); }));
        QVERIFY(!ClientRoot::tunnel().canClick());
        state->serverPicked(second);
        QVERIFY2(waitUntil([&] { return host->log().contains("connected to " + second); }),
                 qPrintable(host->log()));
        QVERIFY(!ClientRoot::tunnel().canClick()); // the press's guard was still up for the reconnect
        QCOMPARE(InfoModel::connectServer, second);
    }

    void secondPressWithinOneSecondIsIgnored() {
        startClient(1.0); // a real one-second guard
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        backend->scenario("DELETE", "/scenario/requests");
        const int connectsBefore = host->connectRequests();
        state->pressButton();
        QVERIFY(!ClientRoot::tunnel().canClick()); // the guard is up for the second press
        state->pressButton();
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        // The attempt asks for the server list once its count is answered; a second attempt, started
        // with the first, would have asked for its count by then.
        QVERIFY(waitUntil([&] { return !journal(kServerListPath).isEmpty(); }));
        QCOMPARE(countRequests(), 1);
        // The host's log reaches this process on its own pipe, after or before its events.
        QVERIFY2(waitUntil([&] { return host->connectRequests() == connectsBefore + 1; }),
                 qPrintable(host->log()));
        QCOMPARE(state->vpnStatus, FlutterVpnStatus::connected); // the second press did not disconnect
    }

    void connectionLimitRefusesAtEquality_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("connects");
        QTest::newRow("3 of 3 refused") << 3 << 3 << false;
        QTest::newRow("2 of 3 allowed") << 2 << 3 << true;
    }
    void connectionLimitRefusesAtEquality() {
        QFETCH(int, count);
        QFETCH(int, limit);
        QFETCH(bool, connects);
        setUser({{"connectCount", count}, {"connectLimit", limit}});
        ConnectScreenState *state = openConnectScreen(QStringLiteral("zh"));
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        state->pressButton();
        if (connects) {
            QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        } else {
            QVERIFY(
                waitUntil([] { return LoadingOverlay::instance()->kind() == LoadingOverlay::Kind::Error; }));
            QCOMPARE(LoadingOverlay::instance()->text(),
                     QStringLiteral("该账号连接数已达最大值，请先退出其他客户端的连接"));
            QVERIFY(!state->buttonController()->busy());
            // The attempt ended at the refusal: no server list was asked for after the count, and the
            // host, asked on the connection a connect would have taken, never heard of one.
            const QList<QJsonObject> counts = journal(kCountPath);
            QCOMPARE(counts.size(), 1);
            const QList<QJsonObject> lists = journal(kServerListPath);
            QVERIFY(!lists.isEmpty()); // the screen's own start-up
            QVERIFY(lists.constLast().value("seq").toInteger() <
                    counts.constFirst().value("seq").toInteger());
            QCOMPARE(hostStatus(), QStringLiteral("FlutterVpnStatus.disconnected"));
            QCOMPARE(host->connectRequests(), 0);
        }
    }

    void countAnswerWithoutNumbersStopsTheButton() {
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        backend->scenario("POST", "/scenario/faults",
                          {{"path", "/proxy/quillora/api/vpn-users/client/auth/getConnectCount"},
                           {"code", 0},
                           {"msg", ""}});
        state->pressButton();
        QVERIFY(waitUntil([] { return LoadingOverlay::instance()->kind() == LoadingOverlay::Kind::Error; }));
        QVERIFY(!state->buttonController()->busy());
        QCOMPARE(state->vpnStatus, FlutterVpnStatus::disconnected);
    }

    void vanishedOrSecurityLessServerFallsBackToTheFirst() {
        store("SPKey_SERVER", "gone.example");
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        const QString first = InfoModel::serverList.constFirst().server;
        QCOMPARE(InfoModel::connectServer, first);                 // start-up already chose the first
        InfoModel::connectServer = QStringLiteral("gone.example"); // and it vanishes again before connecting
        state->pressButton();
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }));
        QCOMPARE(InfoModel::connectServer, first);
        QCOMPARE(run(PreferenceStore::handle())->string("SPKey_SERVER"), std::optional(first));
        QCOMPARE(item("serverPicker")->property("currentValue").toString(), first);
    }

    // The picker offers exactly the account's current server list and shows the server in use:
    // once the list is empty it offers nothing (no stale entry to pick and show blank), and with
    // one server again it offers and shows only that one.
    void pickerFollowsTheServerList() {
        const auto restoreServers = qScopeGuard([&] { backend->scenario("POST", "/scenario/reset"); });
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        QQuickItem *picker = item("serverPicker");
        QCOMPARE(pickerEntries(), (QStringList{"上海 Shanghai = sh.demo.orbisgate.test",
                                               "北京 Beijing = bj.demo.orbisgate.test",
                                               "法兰克福 Frankfurt = fra.demo.orbisgate.test"}));
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("上海 Shanghai"));

        setUser({{"servers", QJsonArray{}}});
        ErrorToasts toasts;
        state->pressButton();
        QVERIFY(waitUntil([&] { return !toasts.texts.isEmpty(); }));
        QCOMPARE(toasts.texts, QStringList{QStringLiteral("No service available")});
        QCOMPARE(pickerEntries(), QStringList());
        QCOMPARE(picker->property("currentIndex").toInt(), -1);
        QCOMPARE(picker->property("displayText").toString(), QString());
        QCOMPARE(host->connectRequests(), 0);

        // One server, not the one chosen before: the attempt falls back to it.
        setUser({{"servers", QJsonArray{"fra.demo.orbisgate.test"}}});
        QVERIFY(waitUntil([&] { return ClientRoot::tunnel().canClick(); }));
        state->pressButton();
        QVERIFY(waitUntil([&] { return host->connectRequests() == 1; }));
        QCOMPARE(pickerEntries(),
                 QStringList{QStringLiteral("法兰克福 Frankfurt = fra.demo.orbisgate.test")});
        QCOMPARE(picker->property("currentValue").toString(), QStringLiteral("fra.demo.orbisgate.test"));
        QCOMPARE(picker->property("displayText").toString(), QStringLiteral("法兰克福 Frankfurt"));
    }

    // A list fetched again with as many servers at the same addresses, one of them renamed, is
    // the list the picker offers: it follows what the servers are, not how many or where.
    void pickerFollowsARenamedServer() {
        const auto restoreServers = qScopeGuard([&] { backend->scenario("POST", "/scenario/reset"); });
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        QCOMPARE(pickerEntries().size(), 3);
        const QJsonObject renamed{
            {"area", "法兰克福 Frankfurt Süd"},
            {"server", "fra.demo.orbisgate.test"},
            {"security", "client\ndev tun\nproto udp\nremote fra.demo.orbisgate.test 1194\n"}};
        QCOMPARE(backend->scenario("POST", "/scenario/servers", renamed).value("code").toInt(-1), 0);
        state->pressButton(); // a press fetches the list again
        QVERIFY(waitUntil([&] { return host->connectRequests() == 1; }));
        QCOMPARE(pickerEntries(), (QStringList{"上海 Shanghai = sh.demo.orbisgate.test",
                                               "北京 Beijing = bj.demo.orbisgate.test",
                                               "法兰克福 Frankfurt Süd = fra.demo.orbisgate.test"}));
        QCOMPARE(item("serverPicker")->property("displayText").toString(), QStringLiteral("上海 Shanghai"));
    }

    void connectedTunnelWithUnofferedSavedServerIsTakenDown() {
        run(VpnChannel::connect(QStringLiteral("old.example"), QStringLiteral("demodemo"),
                                QStringLiteral("demo1234"), QStringLiteral("client\n")));
        QVERIFY(waitUntil([&] { return hostStatus() == QLatin1String("FlutterVpnStatus.connected"); }));
        store("SPKey_SERVER", "old.example");
        openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        QCOMPARE(InfoModel::connectServer, InfoModel::serverList.constFirst().server);
        QVERIFY(waitUntil([&] { return hostStatus() == QLatin1String("FlutterVpnStatus.disconnected"); }));
    }

    void autoConnectAfterOneSecondThenEveryTick() {
        host = std::make_unique<VpnHostProcess>(QStringList{"--sim-fail-auth", "--sim-connect-delay", "50"});
        QVERIFY(host->start());
        startClient();
        store("SPKey_AUTOCONNECT", true);
        ConnectScreenState *state = openConnectScreen();
        // Nobody presses anything: the first attempt comes by itself, after start-up loaded the
        // server list and no sooner than the start-up delay after it.
        QVERIFY2(waitUntil([&] { return countRequests() >= 1; }, kTicksLimit), "no automatic attempt came");
        QVERIFY(state->autoConnect);
        QVERIFY(TunnelControllerTestAccess::autoConnectRunning(ClientRoot::tunnel()));
        const QList<QJsonObject> lists = journal(kServerListPath);
        QVERIFY(!lists.isEmpty());
        const QList<QJsonObject> counts = journal(kCountPath);
        QVERIFY(!counts.isEmpty());
        const QJsonObject firstCount = counts.constFirst();
        QVERIFY(lists.constFirst().value("seq").toInteger() < firstCount.value("seq").toInteger());
        const qint64 afterList = receivedAt(lists.constFirst()).msecsTo(receivedAt(firstCount));
        QVERIFY2(afterList >= kEarliestAutoConnectMs, qPrintable(QString::number(afterList)));
        QVERIFY2(waitUntil([&] { return host->connectRequests() >= 1; }, kTicksLimit),
                 "the host got no connect");

        // Authentication always fails, so every 30 s tick (1.5 s scaled) tries again.
        QVERIFY2(waitUntil([&] { return countRequests() >= 3; }, kTicksLimit),
                 "the ticks brought no new attempts");

        // Turning it off stops the attempts. One started before is let finish: each attempt that
        // passed the count check reaches the host once.
        state->autoConnectSwitched(false);
        QVERIFY(!TunnelControllerTestAccess::autoConnectRunning(ClientRoot::tunnel()));
        QVERIFY(waitUntil([&] { return !state->buttonController()->busy(); }));
        const int attempts = countRequests();
        QVERIFY2(
            waitUntil([&] { return host->connectRequests() == attempts; }, kTicksLimit),
            qPrintable(QStringLiteral("%1 counts, %2 connects").arg(attempts).arg(host->connectRequests())));
        // A tick that does not come sends no signal: two tick periods give a timer left running
        // the chance to show itself. The pass does not wait on it for anything.
        QTest::qWait(kTwoTicksMs);
        QCOMPARE(countRequests(), attempts);
        QCOMPARE(host->connectRequests(), attempts);
        QCOMPARE(run(PreferenceStore::handle())->boolean("SPKey_AUTOCONNECT"), std::optional(false));
    }

    // Names and records come from the backend: markup in them is shown as the characters it is
    // made of, in the record cells as in the server picker and its list.
    void backendTextsShowAsPlainText() {
        const QString bold = QStringLiteral("<b>x</b>");
        const QString image = QStringLiteral("<img src=\"file:///etc/hostname\">");
        const auto resetBackend = qScopeGuard([&] { backend->scenario("POST", "/scenario/reset"); });
        const QJsonObject server{
            {"area", bold + image},
            {"server", "markup.example"},
            {"security", "client\ndev tun\nproto udp\nremote markup.example 1194\nauth-user-pass\n"}};
        QCOMPARE(backend->scenario("POST", "/scenario/servers", server).value("code").toInt(-1), 0);
        const QJsonObject record{
            {"time", "2030-01-01T00:00:00Z"}, {"osType", image}, {"srcIp", bold}, {"describe", "登录"}};
        QCOMPARE(
            backend->scenario("POST", "/scenario/users/demo/demo/records", record).value("code").toInt(-1),
            0);

        openConnectScreen();
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        const auto textItems = &TestSupport::findItems;
        const auto shownPlain = [&](QQuickItem *root, const QString &name, const QString &text) {
            for (QQuickItem *item : textItems(root, name)) {
                if (item->property("text").toString() == text) {
                    return item->property("textFormat").toInt() == 0; // Text.PlainText
                }
            }
            return false;
        };
        QVERIFY(waitUntil([&] { return shownPlain(view->currentPage(), "recordCellText", bold); }));
        QVERIFY(shownPlain(view->currentPage(), "recordCellText", image));

        QQuickItem *picker = item("serverPicker");
        auto *popup = picker->property("popup").value<QObject *>();
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "open");
        auto *list = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(list);
        QVERIFY(waitUntil(
            [&] { return textItems(list, "serverPickerItem").size() == InfoModel::serverList.size(); }));
        bool listed = false;
        for (QQuickItem *entry : textItems(list, "serverPickerItem")) {
            auto *content = entry->property("contentItem").value<QQuickItem *>();
            QVERIFY(content);
            QCOMPARE(content->property("textFormat").toInt(), 0);
            listed = listed || content->property("text").toString() == bold + image;
        }
        QVERIFY(listed);
        QMetaObject::invokeMethod(popup, "close");

        // Picked, the name shows in the picker itself as it is.
        ConnectScreenState *state = view->currentPage()->findChild<ConnectScreenState *>("connectState");
        QVERIFY(state);
        state->serverPicked(QStringLiteral("markup.example"));
        QVERIFY(waitUntil([&] { return shownPlain(view->currentPage(), "serverPickerText", bold + image); }));
    }

    void languageSwitchRedrawsTheScreen() {
        ConnectScreenState *state = openConnectScreen(QStringLiteral("zh"));
        QVERIFY(waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }));
        QCOMPARE(textOf("statusLabel"), QStringLiteral("未连接"));
        run(view->state->languageModel()->switchLocale());
        QCOMPARE(textOf("statusLabel"), QStringLiteral("Disconnected"));
        QCOMPARE(view->currentPage()->findChild<ConnectScreenState *>("connectState"), state);
    }
};

QTEST_MAIN(TestConnectScreen)
#include "tst_connectScreen.moc"
