#include "components/navigatorKey.h"
#include "model/Info.h"
#include "screenFixture.h"
#include "vpnHostProcess.h"

#include <QColor>
#include <QTest>

using namespace TestSupport;
using namespace Screens9;

namespace {
const QString kLoginPath = kApi + QStringLiteral("/vpn-users/public/auth/login");
const QString kCountPath = kApi + QStringLiteral("/vpn-users/client/auth/getConnectCount");

// The demo account of the dev backend's seed.
const QString kTenant = QStringLiteral("demo");
const QString kUser = QStringLiteral("demo");
const QString kPassword = QStringLiteral("demo1234");
} // namespace

// The keyboard on every screen, in the real root view against the real dev backend and the real
// VPN host (simulated driver): a row is a starting screen, a sequence of keys, and what the user
// must find after them: the route, the side navigation open or closed, where the keyboard focus is,
// and how many requests of one kind the backend received.
class TestKeyboard : public QObject {
    Q_OBJECT

    ClientFixture client;
    std::unique_ptr<VpnHostProcess> host;

    QQuickItem *navigation() const { return client.item(QStringLiteral("connectNav")); }
    bool isPanelOpen() const {
        // The panel's own flag lives on its parent, the navigation's focus scope.
        QQuickItem *panel = navigation();
        return panel && panel->parentItem()->property("opened").toBool();
    }
    QString focusedName() const {
        QQuickItem *focused = client.view->window->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }
    bool settled() const { return !client.view->navigator()->property("busy").toBool(); }

    bool startOn(const QString &screen) {
        if (!client.startClient(QStringLiteral("en"))) {
            return false;
        }
        if (screen == QLatin1String("/login")) {
            return client.type(client.item(QStringLiteral("usernameInputField")), kUser) &&
                   client.type(client.item(QStringLiteral("passwordInputField")), kPassword) &&
                   client.type(client.item(QStringLiteral("tenantCodeInputField")), kTenant);
        }
        const std::optional<ClientFixture::Session> session = client.signIn(kTenant, kUser, kPassword);
        if (!session) {
            return false;
        }
        ClientFixture::useSession(*session);
        return NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/connect")) &&
               waitUntil([&] { return client.route() == QLatin1String("/connect") && settled(); }) &&
               waitUntil([&] { return !InfoModel::connectServer.isEmpty(); }) && // the list is in
               client.scenario("DELETE", QStringLiteral("/scenario/requests"));
    }

    // One key or step of a row: "tab", "backtab", "space", "enter" (the keypad's), "return",
    // "escape", "held-return" (held down until the keyboard repeats it), "focus:<name>" (as a Tab would put
    // it there), "type:<text>" into the focused input, "click:<name>" with the mouse. A step that opens or
    // closes a page is waited for.
    bool step(const QString &token) {
        static const QHash<QString, Qt::Key> keys{{"tab", Qt::Key_Tab},       {"backtab", Qt::Key_Backtab},
                                                  {"space", Qt::Key_Space},   {"enter", Qt::Key_Enter},
                                                  {"return", Qt::Key_Return}, {"escape", Qt::Key_Escape}};
        const QString kind = token.section(QLatin1Char(':'), 0, 0);
        const QString argument = token.section(QLatin1Char(':'), 1);
        if (token == QLatin1String("held-return")) {
            constexpr int kRepeats = 3;
            QTest::simulateEvent(client.view->window, true, Qt::Key_Return, Qt::NoModifier,
                                 QStringLiteral("\r"), false);
            for (int i = 0; i < kRepeats; ++i) {
                QTest::simulateEvent(client.view->window, true, Qt::Key_Return, Qt::NoModifier,
                                     QStringLiteral("\r"), true);
            }
            QTest::simulateEvent(client.view->window, false, Qt::Key_Return, Qt::NoModifier,
                                 QStringLiteral("\r"), false);
        } else if (keys.contains(token)) {
            QTest::keyClick(client.view->window, keys.value(token),
                            token == QLatin1String("backtab") ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (kind == QLatin1String("focus")) {
            QQuickItem *target = client.item(argument);
            if (!target) {
                return false;
            }
            target->forceActiveFocus(Qt::TabFocusReason);
        } else if (kind == QLatin1String("type")) {
            client.typeKeys(argument);
        } else if (kind == QLatin1String("click")) {
            if (!client.click(client.item(argument))) {
                return false;
            }
        } else {
            qWarning().noquote() << "no such step" << token;
            return false;
        }
        // A page pushed or popped slides; the next key goes to the page in place.
        return waitUntil([&] { return settled(); }) && client.nextFrame();
    }

private slots:
    void initTestCase() { QVERIFY(client.startBackend()); }
    void cleanupTestCase() { client.backend.reset(); }
    void init() {
        client.resetBackend();
        QVERIFY(client.scenario("DELETE", QStringLiteral("/scenario/requests")));
        host = std::make_unique<VpnHostProcess>(QStringList{"--sim-connect-delay", "150"});
        QVERIFY(host->start());
        client.hostSocketPath = host->socketPath();
    }
    void cleanup() {
        client.stopClient();
        host.reset();
    }

    void keys_data() {
        QTest::addColumn<QString>(
            "screen"); // "/login" with the demo account typed in, or "/connect" signed in
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("panelOpen");  // read on "/connect" only
        QTest::addColumn<QString>("focused"); // the object name of the focused item; empty: not checked
        QTest::addColumn<QString>("requestPath");
        QTest::addColumn<int>("requests");

        const QString login = QStringLiteral("/login");
        const QString connect = QStringLiteral("/connect");
        const QString changePwd = QStringLiteral("/changePwd");
        const QString log = QStringLiteral("/log");
        const QString open = QStringLiteral("focus:menuButton space "); // the panel, opened from the keyboard

        // The login form submits on Enter in any input and on Space or Enter on its button.
        QTest::newRow("login: Enter in the user name")
            << login << "focus:usernameInputField enter" << connect << false << "" << kLoginPath << 1;
        QTest::newRow("login: Return in the password")
            << login << "focus:passwordInputField return" << connect << false << "" << kLoginPath << 1;
        QTest::newRow("login: Return in the enterprise code")
            << login << "focus:tenantCodeInputField return" << connect << false << "" << kLoginPath << 1;
        QTest::newRow("login: Space on the button")
            << login << "focus:loginButton space" << connect << false << "" << kLoginPath << 1;
        QTest::newRow("login: Enter on the button")
            << login << "focus:loginButton enter" << connect << false << "" << kLoginPath << 1;
        QTest::newRow("login: Return held in the password signs in once")
            << login << "focus:passwordInputField held-return" << connect << false << "" << kLoginPath << 1;
        QTest::newRow("login: Tab alone sends nothing")
            << login << "focus:usernameInputField tab tab" << login << false << "passwordInputSuffix"
            << kLoginPath << 0;

        // The connect button, with the panel closed, presses on Space and on Enter.
        QTest::newRow("connect: Space on the button") << connect << "focus:connectButton space" << connect
                                                      << false << "connectButton" << kCountPath << 1;
        QTest::newRow("connect: Enter on the button") << connect << "focus:connectButton enter" << connect
                                                      << false << "connectButton" << kCountPath << 1;

        // The open panel holds the keyboard: the first entry takes the focus, Tab and Backtab go round
        // the five entries (the local network, beside the kill switch, is out of reach while that is
        // off), Escape closes it and gives the focus back to the menu button.
        QTest::newRow("panel: Enter on the menu opens it")
            << connect << "focus:menuButton enter" << connect << true << "navChangePwd" << kCountPath << 0;
        QTest::newRow("panel: Tab goes round the entries")
            << connect << open + "tab tab tab tab tab tab" << connect << true << "navLog" << kCountPath << 0;
        QTest::newRow("panel: Backtab goes round the other way")
            << connect << open + "backtab" << connect << true << "navSignOut" << kCountPath << 0;
        QTest::newRow("panel: Escape closes it")
            << connect << open + "escape" << connect << false << "menuButton" << kCountPath << 0;
        QTest::newRow("panel: Space after Escape opens it again")
            << connect << open + "escape space" << connect << true << "navChangePwd" << kCountPath << 0;

        // Nothing behind the open panel can be reached or pressed: not with the Connect button focused
        // before the panel opened, not after any number of Tabs, not by a click behind it.
        QTest::newRow("panel over a focused Connect: Space presses the entry")
            << connect << "focus:connectButton click:menuButton space" << changePwd << false << changePwd
            << kCountPath << 0;
        QTest::newRow("panel over a focused Connect: Enter presses the entry")
            << connect << "focus:connectButton click:menuButton enter" << changePwd << false << changePwd
            << kCountPath << 0;
        QTest::newRow("panel: eleven Tabs and Space stay in the panel")
            << connect << open + "tab tab tab tab tab tab tab tab tab tab tab space" << log << false << log
            << kCountPath << 0;
        QTest::newRow("panel: a click on Connect behind it only closes it, Space reopens it")
            << connect << open + "click:connectButton space" << connect << true << "navChangePwd"
            << kCountPath << 0;

        // Enter on an entry opens its screen; Escape comes back to the open panel, on that entry.
        QTest::newRow("change password: Escape goes back to the panel")
            << connect << open + "enter escape" << connect << true << "navChangePwd" << kCountPath << 0;
        QTest::newRow("log: Escape goes back to the panel")
            << connect << open + "tab enter escape" << connect << true << "navLog" << kCountPath << 0;
        QTest::newRow("sign out: Enter on the entry")
            << connect << open + "tab tab tab tab enter" << login << false << "" << kCountPath << 0;
        // The start-at-login switch takes Space and Enter and leaves the panel open on it.
        QTest::newRow("start at login: Space on the switch")
            << connect << open + "tab tab space" << connect << true << "navAutostart" << kCountPath << 0;
        QTest::newRow("start at login: Enter on the switch")
            << connect << open + "tab tab enter" << connect << true << "navAutostart" << kCountPath << 0;
        // The kill switch takes Space; once on, the local network beside it is the next entry, and
        // takes Enter.
        QTest::newRow("kill switch: Space on the switch, then Tab reaches the local network")
            << connect << open + "tab tab tab space tab" << connect << true << "navAllowLocalNetwork"
            << kCountPath << 0;
        QTest::newRow("kill switch: Backtab from sign out skips the local network while it is off")
            << connect << open + "backtab backtab" << connect << true << "navKillSwitch" << kCountPath << 0;

        // The change-password form submits on Enter in an input and on Space or Enter on its button
        // (a wrong old password: the backend answers, nothing changes); the back arrow takes Enter.
        const QString filled = QStringLiteral("focus:oldPasswordField type:wrong-old focus:newPasswordField "
                                              "type:abc123 focus:repeatPasswordField type:abc123 ");
        QTest::newRow("change password: Enter in the repeat")
            << connect << open + "enter " + filled + "enter" << changePwd << false << "" << kChangePwdPath
            << 1;
        QTest::newRow("change password: Return in the old password")
            << connect << open + "enter " + filled + "focus:oldPasswordField return" << changePwd << false
            << "" << kChangePwdPath << 1;
        QTest::newRow("change password: Enter on the button")
            << connect << open + "enter " + filled + "focus:changePwdButton enter" << changePwd << false << ""
            << kChangePwdPath << 1;
        QTest::newRow("change password: Enter on the back arrow")
            << connect << open + "enter " + filled + "focus:backButton enter" << connect << true
            << "navChangePwd" << kChangePwdPath << 0;

        // The log's upload button presses on Space and on Enter; its back arrow takes Enter.
        QTest::newRow("log: Enter on upload") << connect << open + "tab enter focus:uploadLogButton enter"
                                              << log << false << "uploadLogButton" << kUploadPath << 1;
        QTest::newRow("log: Space on upload") << connect << open + "tab enter focus:uploadLogButton space"
                                              << log << false << "uploadLogButton" << kUploadPath << 1;
        QTest::newRow("log: Return held on upload uploads once")
            << connect << open + "tab enter focus:uploadLogButton held-return" << log << false
            << "uploadLogButton" << kUploadPath << 1;
        QTest::newRow("log: Enter on the back arrow") << connect << open + "tab enter focus:backButton enter"
                                                      << connect << true << "navLog" << kUploadPath << 0;
    }
    void keys() {
        QFETCH(QString, screen);
        QFETCH(QString, keys);
        QFETCH(QString, route);
        QFETCH(bool, panelOpen);
        QFETCH(QString, focused);
        QFETCH(QString, requestPath);
        QFETCH(int, requests);

        QVERIFY(startOn(screen));
        for (const QString &token : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QVERIFY2(step(token), qPrintable(token));
        }
        QVERIFY2(waitUntil([&] { return client.route() == route; }), qPrintable(client.route()));
        // Each request the keys caused reaches the backend before the answer to a later one of the
        // test's own; only then are the requests counted.
        QVERIFY(waitUntil([&] { return client.backend->requests(requestPath).size() >= requests; }));
        QVERIFY(answerOfLaterRequest());
        QCOMPARE(client.backend->requests(requestPath).size(), requests);
        if (requestPath == kCountPath) {
            // Each connect attempt the backend allowed reaches the host; none comes without one.
            QVERIFY2(waitUntil([&] { return host->connectRequests() == requests; }), qPrintable(host->log()));
        }
        if (route == QLatin1String("/connect")) {
            QCOMPARE(isPanelOpen(), panelOpen);
        }
        if (!focused.isEmpty()) {
            QCOMPARE(focusedName(), focused);
        }
    }

    // Tab reaches the server picker from the menu button, and its box shows the focus ring while it
    // has the keyboard, in the colour the other controls use.
    void serverPickerShowsItsFocus() {
        QVERIFY(startOn(QStringLiteral("/connect")));
        QQuickItem *picker = client.item(QStringLiteral("serverPicker"));
        const QObject *border = picker->parentItem()->property("border").value<QObject *>();
        QCOMPARE(border->property("color").value<QColor>(), QColor(QStringLiteral("#c9ccd1")));
        QVERIFY(step(QStringLiteral("focus:menuButton")) && step(QStringLiteral("tab")));
        QCOMPARE(focusedName(), QStringLiteral("serverPicker"));
        QCOMPARE(border->property("color").value<QColor>(), QColor(QStringLiteral("#333333")));
        QVERIFY(step(QStringLiteral("tab")));
        QCOMPARE(border->property("color").value<QColor>(), QColor(QStringLiteral("#c9ccd1")));
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
