/*
 * Brings the client into one state after another and compares the accessibility tree it exposes
 * with a list of expected nodes, once per language. A data row gives the language and the list;
 * the test opens the screen, acts on it, then reads the tree through BridgeTree. Two checks work
 * on a tree: brokenRules applies to whatever screen is open, unmet compares it with the row's
 * list. Both return their problems as text, so one failure message can tell of several. Some tests
 * take names out of the list by index, so the order within a row matters there. Policy and server
 * offer live in the backend and are put back before each row.
 */
#include "bridgeTree.h"
#include "connect/connectDialogCase.h"

#include "components/navigatorKey.h"

#include <QJsonObject>
#include <QTest>

#include <algorithm>

using namespace TestSupport;
using BridgeTree::Node;

namespace {

// A node a screen must have: its role and name, and the states it must (and must not) be in.
struct Wanted {
    QString role;
    QString name;
    // A list given in a row replaces this default and does not add to it, so a row that wants
    // "focused" has to repeat "showing" and "sensitive".
    QStringList states = {QStringLiteral("showing"), QStringLiteral("sensitive")};
    QStringList absentStates = {};
};
using WantedNodes = QList<Wanted>;

// The roles a user acts on: each of them needs a name to be told apart.
const QStringList kControlRoles = {"push button", "check box",     "combo box",
                                   "text",        "password text", "list item",
                                   "link",        "toggle button", "radio button"};

// Sorted so that the same set of states reads the same in each failure message; the set itself has
// no fixed order.
QStringList statesOf(const Node &node) {
    QStringList states(node.states.cbegin(), node.states.cend());
    std::sort(states.begin(), states.end());
    return states;
}

// An empty list passes its half of the test, since all_of and none_of are both true for no
// elements. A Wanted with no states at all therefore asks only that the node exists.
bool inStates(const Node &node, const Wanted &want) {
    return std::all_of(want.states.cbegin(), want.states.cend(),
                       [&](const QString &s) { return node.has(s); }) &&
           std::none_of(want.absentStates.cbegin(), want.absentStates.cend(),
                        [&](const QString &s) { return node.has(s); });
}

// The wanted nodes the tree lacks, or has in the wrong states only (told by the first of the name).
QStringList unmet(const QList<Node> &tree, const WantedNodes &wanted) {
    QStringList problems;
    for (const Wanted &want : wanted) {
        const auto named = [&](const Node &node) { return node.role == want.role && node.name == want.name; };
        // One node that matches in role, name and states is enough. If two buttons share a name
        // and just one of them is sensitive, a Wanted for a sensitive button is met.
        if (std::any_of(tree.cbegin(), tree.cend(),
                        [&](const Node &node) { return named(node) && inStates(node, want); })) {
            continue;
        }
        // Nothing matched fully, so the rest only words the failure: either no node has this role
        // and name, or the first that has them is compared state by state.
        const auto found = std::find_if(tree.cbegin(), tree.cend(), named);
        if (found == tree.cend()) {
            problems << QStringLiteral("no %1 \"%2\"").arg(want.role, want.name);
            continue;
        }
        for (const QString &state : want.states) {
            if (!found->has(state)) {
                problems << QStringLiteral("%1 \"%2\" is not %3 (%4)")
                                .arg(want.role, want.name, state, statesOf(*found).join(' '));
            }
        }
        for (const QString &state : want.absentStates) {
            if (found->has(state)) {
                problems << QStringLiteral("%1 \"%2\" is %3").arg(want.role, want.name, state);
            }
        }
    }
    // Empty when every wanted node was found, which is what callers test for.
    return problems;
}

// What must hold in every tree: no secret typed is readable anywhere (name, description, text), at
// most one node is focused, no dialog or control is unnamed.
QStringList brokenRules(const QList<Node> &tree, const QStringList &secrets) {
    // Problems are collected and not returned at the first one, so a single run shows everything
    // wrong with a tree.
    QStringList problems;
    int focused = 0;
    for (const Node &node : tree) {
        for (const QString &secret : secrets) {
            // The match is by substring, so a secret inside a longer label counts too. A secret
            // must not be empty, because every string contains the empty string and each node
            // would then be reported. The line at offset 0 is searched separately, since it comes
            // from a different query than the full text.
            if (node.name.contains(secret) || node.description.contains(secret) ||
                (node.text && node.text->contains(secret)) || node.line.contains(secret)) {
                problems << QStringLiteral("%1 \"%2\" gives a secret typed").arg(node.role, node.name);
            }
        }
        if (node.has("focused")) {
            ++focused;
        }
        // Nodes that are not showing may lack a name; a user cannot reach them, and the tree can
        // hold them as well.
        if (node.name.isEmpty() && node.has("showing") &&
            (node.role == "dialog" || kControlRoles.contains(node.role))) {
            problems << QStringLiteral("an unnamed %1 shows").arg(node.role);
        }
    }
    // No focused node at all is accepted here. A row that needs the focus somewhere says so in its
    // states.
    if (focused > 1) {
        problems << QStringLiteral("%1 nodes are focused").arg(focused);
    }
    return problems;
}

// The pointer leads into the list passed in, so it is valid only while the caller keeps that list
// alive and unchanged; callers hold the tree in a local variable. Null when no node matches, and
// the first match when several do.
const Node *find(const QList<Node> &tree, const QString &role, const QString &name) {
    const auto found = std::find_if(tree.cbegin(), tree.cend(),
                                    [&](const Node &node) { return node.role == role && node.name == name; });
    return found == tree.cend() ? nullptr : &*found;
}

// A control that a screen reader's user cannot act on: shown or not, it is neither sensitive nor
// focusable, and offers no action.
Wanted inert(const QString &role, const QString &name) {
    // The empty third member switches off the default of showing and sensitive. The node must
    // still be in the tree: a control that has vanished from it is reported as missing, not taken
    // as inert.
    return {role, name, {}, {QStringLiteral("sensitive"), QStringLiteral("focusable")}};
}

// One bullet per UTF-16 unit, so "864209" becomes six bullets. This matches the character count
// that checkMasked compares.
QString bullets(const QString &secret) {
    return QString(secret.size(), QChar(0x2022));
}

} // namespace

// QTest stores column values in a QVariant, which needs the type registered. The macro specialises
// a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(WantedNodes)

// Every screen and dialog in both languages as a screen reader finds it through the real AT-SPI
// bridge (Qt's bridge, at-spi2-core's bus, a libatspi reader in another process): each control's
// role, name and states; no password typed readable through any node; nothing behind an open panel
// or a dialog that cannot be closed actionable; the status read once; one node focused at most. The
// real client on the real connect screen, against the real dev backend over HTTPS and the real VPN
// host (simulated driver). Each tree is printed.
class TestScreenReaderBridge : public ConnectDialogCase {
    Q_OBJECT

    static constexpr const char *kServer = "otp.demo.orbisgate.test";
    // Holds Chinese characters, so it must be turned into a QString as UTF-8. QLatin1String, used
    // for the other constants, would garble it and the server picker's name would not match.
    static constexpr const char *kArea = "动态口令 OTP";
    static constexpr const char *kCode = "864209";
    static constexpr const char *kPassword = "Geheim2468";
    static constexpr const char *kProxiedServer = "proxied.demo.orbisgate.test";
    static constexpr const char *kProxyPassword = "proxypass";

    // The demo account is offered this one server of the two the backend has.
    bool offerOnly(const char *server) {
        // A reply without a numeric code becomes -1 and so counts as failure. A plain toInt()
        // would give 0, which means success here.
        return backend
                   ->scenario("POST", "/scenario/users/demo/demo",
                              {{"servers", QJsonArray{QLatin1String(server)}}})
                   .value("code")
                   .toInt(-1) == 0;
    }

    QList<Node> tree(const QString &title, const QStringList &secrets = {}) {
        QString error;
        QList<Node> nodes = BridgeTree::read(title, &error);
        // QVERIFY2 leaves its function with a bare return, which does not compile in a function
        // that returns a list; the lambda takes that return. A failure is recorded all the same
        // while the nodes are still handed back, so a caller that must not go on has to ask
        // QTest::currentTestFailed().
        [&] {
            QVERIFY2(!nodes.isEmpty(), qPrintable(error));
            const QStringList broken = brokenRules(nodes, secrets);
            QVERIFY2(broken.isEmpty(), qPrintable(title + ": " + broken.join("; ")));
        }();
        return nodes;
    }
    void checkTree(const QString &title, const WantedNodes &wanted, const QStringList &secrets = {}) {
        const QList<Node> nodes = tree(title, secrets);
        // Stops after a failure in tree(), so that an empty tree is reported once and not again as
        // a list of missing nodes.
        if (QTest::currentTestFailed()) {
            return;
        }
        const QStringList problems = unmet(nodes, wanted);
        QVERIFY2(problems.isEmpty(), qPrintable(title + ": " + problems.join("; ")));
    }
    void pressThroughBridge(const QString &role, const QString &name) {
        QString error;
        // A failed check here returns from this helper only. The calling test goes on to its next
        // line, though QTest has already marked it as failed.
        QVERIFY2(BridgeTree::press(role, name, &error), qPrintable(error));
    }
    // Gives the item the keyboard and types the text into it.
    void typeInto(const QString &objectName, const QString &text) {
        // The field has to be empty at the start, because the last line compares its whole content
        // with the text just typed. Waiting for the focus comes before typing, since keys go to
        // whichever item holds it.
        QQuickItem *field = item(objectName);
        QVERIFY(field);
        field->forceActiveFocus();
        QVERIFY(waitUntil([&] { return field->hasActiveFocus(); }));
        type(text);
        QCOMPARE(field->property("text").toString(), text);
    }
    // The password field of that name gives its length in bullets, never its text.
    void checkMasked(const QString &title, const QString &name, const QString &secret) {
        // Passing the secret here already fails the test if any node in the tree contains it; the
        // lines below then look at the field itself.
        const QList<Node> nodes = tree(title, {secret});
        const Node *field = find(nodes, QStringLiteral("password text"), name);
        QVERIFY2(field, qPrintable(QStringLiteral("no password text \"%1\"").arg(name)));
        // A node without a Text interface falls back to an empty string and fails, so the field
        // has to offer its bullets and not just keep silent. For "Geheim2468" both the text and
        // the separately reported count must come to ten.
        QCOMPARE(field->text.value_or(QString()), bullets(secret));
        QCOMPARE(field->characters, int(secret.size()));
    }
    bool setVersionPolicy(const QJsonObject &policy) {
        // The policy is kept per operating system, so it is set for the one this client reports; a
        // policy for another would not reach it.
        return backend
                   ->scenario("POST", QStringLiteral("/scenario/version-policy/%1").arg(InfoModel::osType),
                              policy)
                   .value("code")
                   .toInt(-1) == 0;
    }
    // The signed-in client on the connect screen in that language, with the route opened above it.
    void openFromConnectScreen(const QString &lang, const QString &route) {
        QVERIFY(openScreen(QLatin1String(kServer), lang));
        QVERIFY(NavigatorKey::pushNamed(route));
        // The page's name alone is not enough: the navigator may already give the new page while
        // still busy with the change. Reading the tree then could catch nodes of both pages.
        QVERIFY(waitUntil([&] {
            return view->currentPage() && view->currentPage()->objectName() == route &&
                   !view->navigator()->property("busy").toBool();
        }));
    }
    // A fresh client, signed out, on the login screen in that language.
    void openLogin(const QString &lang) {
        // The unique scope gives each client settings of its own, so that nothing stored by an
        // earlier row, such as a sign-in, turns up on this login screen.
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("bridge")), 0.05);
        settings.hostSocketPath = host->socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        // Language and initial route are static and outlive a single client. Both are set before
        // the view is loaded, or it could start with the values of the row before.
        Language::lang = lang;
        InfoModel::initialRoute = QStringLiteral("/login");
        view = loadRootView();
        // The load may return before the first page stands, so the tests begin only once the login
        // page is the current one.
        QVERIFY(
            waitUntil([&] { return view->currentPage() && view->currentPage()->objectName() == "/login"; }));
    }
    static void addColumns() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<WantedNodes>("wanted");
    }

private slots:
    void initTestCase() {
        // The simulated driver gets a short connect delay, which leaves the connecting state in
        // place for a moment, and the same code that challengeDialog types.
        startServices({"--sim-connect-delay", "100", "--sim-challenge-code", QLatin1String(kCode)});
        // This server's profile names an HTTP proxy, which is what leads to the proxy sign-in
        // dialog in proxyDialog.
        offerOnlyServer(QLatin1String(kProxiedServer), QStringLiteral("代理 Proxy"),
                        QStringLiteral("DEMO-PROXY-01"),
                        QStringLiteral("http-proxy proxy.office.example 3128"));
        // The profile line asks for a one-time code; its final 0 says that the answer is not to be
        // echoed, in line with the password text that challengeDialog expects. fromUtf8 is needed
        // for the Chinese part of the area name.
        offerOnlyServer(QLatin1String(kServer), QString::fromUtf8(kArea), QStringLiteral("DEMO-OTP-01"),
                        QStringLiteral("static-challenge \"Code\" 0"));
    }
    void init() {
        // QTest calls init before each data row. The policy is put back here because
        // forcedUpdateDialog leaves one behind that forces an update, and the offer because
        // proxyDialog switches to the other server.
        QVERIFY(setVersionPolicy({{"enable", true}, {"notify", false}}));
        QVERIFY(offerOnly(kServer));
    }
    void cleanup() {
        // Runs after failed rows too, so a dialog or overlay left open by one of them does not
        // reach the next. The view goes first, before the services it was loaded with are taken
        // down.
        view.reset();
        takeDown();
        LoadingOverlay::dismiss();
    }

    // The login form: every text named, the language button says which language is in force, the
    // password typed is heard as its length; a form sent empty announces each message.
    void loginScreen_data() {
        addColumns();
        // The password field must stay at index 3 in both rows, because loginScreen takes its name
        // from there. It is expected to be focused because the test has just typed into it.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"heading", "面向未来的网络"},
                                           {"label", "总部分支 敏捷互联"},
                                           {"text", "用户名"},
                                           {"password text", "密码", {"showing", "sensitive", "focused"}},
                                           {"text", "企业码"},
                                           {"push button", "显示密码"},
                                           {"push button", "登录"},
                                           {"push button", "语言: 中文 (ZH)"},
                                           {"label", "登录即代表同意"},
                                           {"label", "版本号 24.1.1"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{"heading", "NetworkForFuture"},
                                           {"label", "Headquarters Branch Agile Internet"},
                                           {"text", "Username"},
                                           {"password text", "Password", {"showing", "sensitive", "focused"}},
                                           {"text", "Enterprise code"},
                                           {"push button", "Show password"},
                                           {"push button", "Log in"},
                                           {"push button", "Language: English (EN)"},
                                           {"label", "By logging in you agree"},
                                           {"label", "Version 24.1.1"}};
    }
    void loginScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        openLogin(lang);
        typeInto(QStringLiteral("passwordInputField"), QLatin1String(kPassword));
        const QString title = QStringLiteral("/login (%1)").arg(lang);
        // The secret is passed along with the expected nodes, so this one read checks the labels
        // and also that the password shows up nowhere. checkMasked then reads the tree a second
        // time for the field's own text.
        checkTree(title, wanted, {QLatin1String(kPassword)});
        checkMasked(title, wanted[3].name, QLatin1String(kPassword));
    }

    // A password filled into its field (as a remembered one is) is broadcast as a text change:
    // every listener on the bus hears its length in bullets, never its text. A change of the user
    // name after it marks the end: a sender's signals arrive in order.
    void passwordChangesAreHeardAsBullets() {
        openLogin(QStringLiteral("en"));
        BridgeTree::TextChanges changes;
        QString error;
        // Must come before the first change: the bus does not repeat signals, so a password
        // broadcast earlier would be missed and the test would prove nothing.
        QVERIFY2(changes.listening(&error), qPrintable(error));
        const QString marker = QStringLiteral("marker-user");
        // Setting the property changes the text in one step, so a single insertion of ten bullets
        // is expected. Typing would be heard as one change per key.
        item("passwordInputField")->setProperty("text", QLatin1String(kPassword));
        item("usernameInputField")->setProperty("text", marker);
        // The marker is set after the password, so once it has been heard the password's signal
        // must have arrived too. Without it the check for a missing password could pass merely by
        // looking too early.
        QVERIFY(waitUntil([&] { return changes.heard().join('\n').contains(marker); }));
        changes.stop();
        // Read again after the stop to include lines that came in while the listener was ending.
        const QStringList heard = changes.heard();
        qInfo().noquote() << "text changes heard:\n" + heard.join('\n');
        // Joined to one string, the search finds the password in any part of any line. The check
        // below instead needs one whole line to be equal, which proves that the change was heard
        // at all and not just left out.
        QVERIFY2(!heard.join('\n').contains(QLatin1String(kPassword)), qPrintable(heard.join('\n')));
        QVERIFY2(heard.contains(QStringLiteral("password text \"Password\" object:text-changed:insert: ") +
                                bullets(QLatin1String(kPassword))),
                 qPrintable(heard.join('\n')));
    }

    void loginMessages_data() {
        addColumns();
        // The user name's alert must come first, because loginMessages takes the field's expected
        // description from index 0.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"alert", "用户名: 请输入用户名"},
                                           {"alert", "企业码: 请输入企业码"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{"alert", "Username: Please Input Username"},
                                           {"alert", "Enterprise code: Please input Enterprise code"}};
    }
    void loginMessages() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        openLogin(lang);
        // With the password filled in, the form lacks just the user name and the enterprise code,
        // which are the two alerts the rows list.
        typeInto(QStringLiteral("passwordInputField"), QLatin1String(kPassword));
        pressThroughBridge(QStringLiteral("push button"), lang == "zh" ? "登录" : "Log in");
        // The press comes back as soon as the helper has answered; the form's messages may appear
        // later, so the tree is read once the first is visible.
        QVERIFY(waitUntil([&] { return item("usernameInputError")->isVisible(); }));
        const QString title = QStringLiteral("/login, sent empty (%1)").arg(lang);
        // Uses tree and unmet directly, not checkTree, because the description of a node is needed
        // afterwards and Wanted does not cover it.
        const QList<Node> nodes = tree(title, {QLatin1String(kPassword)});
        const QStringList problems = unmet(nodes, wanted);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        // The field that failed carries its message too, read when the field gets the focus.
        const Node *username = find(nodes, "text", lang == "zh" ? "用户名" : "Username");
        QVERIFY(username);
        // Cuts the field's label off the alert: "Username: Please Input Username" leaves "Please
        // Input Username". The description holds only the message, as the name is read with the
        // field anyway.
        QCOMPARE(username->description, wanted[0].name.section(": ", 1));
    }

    // The connect screen: the status read once, the picker named by what it picks, one node focused.
    void connectScreen_data() {
        addColumns();
        // Names are compared in full, so the picker's name includes the chosen server's area and
        // the status includes its current value.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"push button", "菜单"},
                                           {"push button", "连接"},
                                           {"combo box", QStringLiteral("服务器: %1").arg(kArea)},
                                           {"label", "内网连接状态: 未连接"},
                                           {"label", "用户名: demo"},
                                           {"label", "版本号 V24.1.1"},
                                           {"check box", "自动连接"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{"push button", "Menu"},
                                           {"push button", "Connect"},
                                           {"combo box", QStringLiteral("Server: %1").arg(kArea)},
                                           {"label", "Status: Disconnected"},
                                           {"label", "Username: demo"},
                                           {"label", "Version V24.1.1"},
                                           {"check box", "Auto connect"}};
    }
    void connectScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(openScreen(QLatin1String(kServer), lang));
        const QString title = QStringLiteral("/connect (%1)").arg(lang);
        const QList<Node> nodes = tree(title);
        const QStringList problems = unmet(nodes, wanted);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        const QString statusWord = lang == "zh" ? "内网连接状态" : "Status";
        // Counts by the start of the name and in any role, because the state follows the colon, as
        // in "Status: Disconnected". A second label or a container repeating the status would make
        // the count 2, and the user would hear it twice.
        const auto statusReads = std::count_if(nodes.cbegin(), nodes.cend(), [&](const Node &node) {
            return node.has("showing") && node.name.startsWith(statusWord);
        });
        QCOMPARE(statusReads, 1);
    }

    // The side navigation open: its entries can be used, the controls behind it cannot, not even
    // through the bridge.
    void sideNavigation_data() {
        addColumns();
        // The version label here has a full-width colon in both languages, unlike the one on the
        // connect screen. The comparison is exact, so typing an ordinary colon would break the
        // row.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"list item", "修改密码", {"showing", "sensitive", "focused"}},
                                           {"list item", "日志"},
                                           {"list item", "退出登录"},
                                           {"check box", "开机启动"},
                                           {"label", "用户名: demo"},
                                           {"label", "版本号：24.1.1"},
                                           inert("push button", "连接"),
                                           inert("push button", "菜单"),
                                           inert("combo box", QStringLiteral("服务器: %1").arg(kArea)),
                                           inert("check box", "自动连接")};
        QTest::newRow("en") << "en"
                            << WantedNodes{
                                   {"list item", "Change password", {"showing", "sensitive", "focused"}},
                                   {"list item", "Log"},
                                   {"list item", "Sign out"},
                                   {"check box", "Start at login"},
                                   {"label", "Username: demo"},
                                   {"label", "Version：24.1.1"},
                                   inert("push button", "Connect"),
                                   inert("push button", "Menu"),
                                   inert("combo box", QStringLiteral("Server: %1").arg(kArea)),
                                   inert("check box", "Auto connect")};
    }
    void sideNavigation() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(openScreen(QLatin1String(kServer), lang));
        pressThroughBridge("push button", lang == "zh" ? "菜单" : "Menu");
        // The panel slides in, and its x reaches 0 at the end of the way. Reading earlier could
        // find the controls in a state between closed and open.
        QVERIFY(waitUntil([&] { return item("connectNav")->x() == 0; }));
        const QString title = QStringLiteral("/connect, side navigation open (%1)").arg(lang);
        checkTree(title, wanted);
        // Read once more because checkTree keeps its nodes to itself, and Wanted says nothing
        // about actions.
        const QList<Node> nodes = tree(title);
        const Node *connect = find(nodes, "push button", lang == "zh" ? "连接" : "Connect");
        QVERIFY(connect);
        QVERIFY2(connect->actions.isEmpty(), qPrintable(connect->describe()));
        // Pressed through the bridge all the same, it does nothing.
        pressThroughBridge("push button", lang == "zh" ? "连接" : "Connect");
        // Lets work already queued run first. A connect that was merely posted would otherwise go
        // unnoticed, with the tunnel still disconnected at the moment of the check.
        QVERIFY(postedWorkDone());
        QCOMPARE(ClientRoot::tunnel().state(), TunnelController::State::Disconnected);
        QVERIFY(!item("connectButton")->property("busy").toBool());
    }

    // The change-password form: three password fields told apart by their labels, shown; what is
    // typed heard as its length; a form sent empty announces each message.
    void changePasswordScreen_data() {
        addColumns();
        // The order is fixed in both rows: the password fields stand at indexes 1 to 3, in the
        // order their secrets are typed, and the button that sends the form at index 4.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"heading", "修改密码"},          {"password text", "原密码"},
                                           {"password text", "新密码"},      {"password text", "重复密码"},
                                           {"push button", "修改"},          {"push button", "返回"},
                                           {"alert", "原密码: 请输入密码"},  {"alert", "新密码: 请输入密码"},
                                           {"alert", "重复密码: 请输入密码"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{"heading", "Change password"},
                                           {"password text", "Old password"},
                                           {"password text", "New password"},
                                           {"password text", "Repeat password"},
                                           {"push button", "Change"},
                                           {"push button", "Back"},
                                           {"alert", "Old password: Please input Password"},
                                           {"alert", "New password: Please input Password"},
                                           {"alert", "Repeat password: Please input Password"}};
    }
    void changePasswordScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        openFromConnectScreen(lang, QStringLiteral("/changePwd"));
        pressThroughBridge("push button", wanted[4].name);
        QVERIFY(waitUntil([&] { return item("oldPasswordError")->isVisible(); }));
        const QString title = QStringLiteral("/changePwd, sent empty (%1)").arg(lang);
        // Read while the fields are still empty, since the alerts listed in the row belong to the
        // empty form.
        checkTree(title, wanted);
        // The three differ from each other, so a value in the wrong field can be told apart by
        // typeInto, which compares the field's own text. All have eight characters, so each field
        // must be heard as eight bullets.
        const QString secrets[] = {QStringLiteral("Alt12345"), QStringLiteral("Neu67890"),
                                   QStringLiteral("Neu67891")};
        typeInto(QStringLiteral("oldPasswordField"), secrets[0]);
        typeInto(QStringLiteral("newPasswordField"), secrets[1]);
        typeInto(QStringLiteral("repeatPasswordField"), secrets[2]);
        const QString typed = QStringLiteral("/changePwd, typed (%1)").arg(lang);
        // All three are looked for in every node, which also catches a password given by a
        // neighbouring field or by a message about it.
        const QList<Node> nodes = tree(typed, {secrets[0], secrets[1], secrets[2]});
        for (int i = 0; i < 3; ++i) {
            // Index i pairs secret and field: for i = 2 the third secret is compared with the
            // field named by wanted[3], "Repeat password" in the English row.
            const Node *field = find(nodes, "password text", wanted[1 + i].name);
            QVERIFY(field);
            QCOMPARE(field->text.value_or(QString()), bullets(secrets[i]));
        }
    }

    void logScreen_data() {
        addColumns();
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"heading", "日志详情"},
                                           {"push button", "上报日志"},
                                           {"push button", "返回"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{"heading", "Log Details"},
                                           {"push button", "Report Log"},
                                           {"push button", "Back"}};
    }
    void logScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        openFromConnectScreen(lang, QStringLiteral("/log"));
        // Nothing is typed on this page, so no secrets are passed. The general rules on focus and
        // unnamed controls still apply through tree().
        checkTree(QStringLiteral("/log (%1)").arg(lang), wanted);
    }

    // An update the user must install: the dialog can be used, nothing behind it can.
    void forcedUpdateDialog_data() {
        addColumns();
        // The menu button must stay at index 5 in both rows, because the test presses the entry
        // found there.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{"dialog", "发现新版本 25.0.0"}, {"heading", "发现新版本"},
                                           {"label", "修复已知问题。"},     {"push button", "立即更新"},
                                           inert("push button", "连接"),    inert("push button", "菜单"),
                                           inert("check box", "自动连接")};
        QTest::newRow("en") << "en" << WantedNodes{{"dialog", "New version found 25.0.0"},
                                                   {"heading", "New version found"},
                                                   {"label", "Fixes known issues."},
                                                   {"push button", "Update immediately"},
                                                   inert("push button", "Connect"),
                                                   inert("push button", "Menu"),
                                                   inert("check box", "Auto connect")};
    }
    void forcedUpdateDialog() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        // "enable" set to false is what makes the update a forced one; init sets it to true for
        // the other tests. The text is given in both languages so that each row can check that the
        // dialog shows its own.
        QVERIFY(setVersionPolicy({{"enable", false},
                                  {"notify", false},
                                  {"lastVersion", "25.0.0"},
                                  {"content", "修复已知问题。"},
                                  {"contentEn", "Fixes known issues."}}));
        QVERIFY(openScreen(QLatin1String(kServer), lang));
        // The check is started by hand after the screen stands, so the controls behind the dialog
        // are already in the tree when it opens.
        run(view->state->infoModel()->checkVersion());
        // The dialog is looked up anew at each try because it does not exist until the check has
        // answered. Its "opened" property is awaited as well, since finding the object does not
        // yet mean that it is open.
        QVERIFY(waitUntil([&] {
            QObject *dialog = view->navigator()->findChild<QObject *>(QStringLiteral("updateModal"));
            return dialog && dialog->property("opened").toBool();
        }));
        checkTree(QStringLiteral("forced update dialog (%1)").arg(lang), wanted);
        pressThroughBridge("push button", wanted[5].name);
        QVERIFY(postedWorkDone());
        // The menu button behind the dialog was pressed, so the side navigation would now be open
        // if the press had got through. Its parent holds the "opened" property.
        QVERIFY(!item("connectNav")->parentItem()->property("opened").toBool());
    }

    // The one-time code dialog: the code typed is heard as its length, the screen behind is inert.
    void challengeDialog_data() {
        addColumns();
        // The code field must stay at index 1, where the test takes its name from. The button
        // behind is called "Connecting" and no longer "Connect", because the attempt is still
        // waiting for the code.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{
                                   {"dialog", "需要验证码"},
                                   {"password text", "请输入验证码", {"showing", "sensitive", "focused"}},
                                   {"push button", "显示验证码"},
                                   {"push button", "取消"},
                                   {"push button", "确定"},
                                   inert("push button", "连接中"),
                                   inert("push button", "菜单")};
        QTest::newRow("en") << "en"
                            << WantedNodes{
                                   {"dialog", "Verification code needed"},
                                   {"password text", "Enter the code", {"showing", "sensitive", "focused"}},
                                   {"push button", "Show code"},
                                   {"push button", "Cancel"},
                                   {"push button", "OK"},
                                   inert("push button", "Connecting"),
                                   inert("push button", "Menu")};
    }
    void challengeDialog() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(openScreen(QLatin1String(kServer), lang));
        connectUntilAsked("challengeDialogCenter", "challengeDialogField");
        // Typed without typeInto, so the code goes to whatever holds the focus. This makes the
        // test depend on the dialog focusing its own field, as a user would.
        type(QLatin1String(kCode));
        const QString title = QStringLiteral("one-time code dialog (%1)").arg(lang);
        checkTree(title, wanted, {QLatin1String(kCode)});
        checkMasked(title, wanted[1].name, QLatin1String(kCode));
        // Cancelled so that the attempt does not still wait for an answer when cleanup takes the
        // client down.
        press(item("challengeDialogCancel"));
    }

    // A proxy's sign-in: the password typed is heard as its length, the screen behind is inert.
    void proxyDialog_data() {
        addColumns();
        // The password field must stay at index 2, where the test takes its name from. It is the
        // focused one because the test has moved on from the user name by then.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{
                                   {"dialog", "代理服务器需要登录"},
                                   {"text", "请输入用户名"},
                                   {"password text", "请输入密码", {"showing", "sensitive", "focused"}},
                                   {"push button", "显示密码"},
                                   {"push button", "取消"},
                                   {"push button", "确定"},
                                   inert("push button", "连接中"),
                                   inert("push button", "菜单")};
        QTest::newRow("en") << "en"
                            << WantedNodes{{"dialog", "Proxy sign-in needed"},
                                           {"text", "Please Input Username"},
                                           {"password text",
                                            "Please input Password",
                                            {"showing", "sensitive", "focused"}},
                                           {"push button", "Show password"},
                                           {"push button", "Cancel"},
                                           {"push button", "OK"},
                                           inert("push button", "Connecting"),
                                           inert("push button", "Menu")};
    }
    void proxyDialog() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        // Replaces the offer made in init and has to come before the screen opens, because the
        // client lists the servers it is offered when it gets there.
        QVERIFY(offerOnly(kProxiedServer));
        QVERIFY(openScreen(QLatin1String(kProxiedServer), lang));
        connectUntilAsked("proxyDialogCenter", "proxyDialogUsername");
        type(QStringLiteral("proxyuser"));
        QTest::keyClick(view->window, Qt::Key_Tab);
        // Checked before typing: had Tab not moved the focus, the password would land in the user
        // name field, which gives its text in the clear.
        QVERIFY(item("proxyDialogPassword")->hasActiveFocus());
        type(QLatin1String(kProxyPassword));
        const QString title = QStringLiteral("proxy sign-in dialog (%1)").arg(lang);
        // The user name typed is not among the secrets, since its field may be read out in full.
        checkTree(title, wanted, {QLatin1String(kProxyPassword)});
        checkMasked(title, wanted[2].name, QLatin1String(kProxyPassword));
        press(item("proxyDialogCancel"));
    }
};

// Provides main with the application object, whose event loop the waits turn while Qt's bridge
// answers the helper.
QTEST_MAIN(TestScreenReaderBridge)
#include "tst_screenReaderBridge.moc"
