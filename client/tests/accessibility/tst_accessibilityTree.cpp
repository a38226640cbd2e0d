/*
 * Checks what a screen reader would hear on the client's screens, in Chinese and in English. A
 * test brings the client to one screen, then readTree() flattens the window's accessibility tree
 * into a list of Node and missing() compares it with the wanted nodes of the data row. The backend
 * lives for the whole run, while init() and cleanup() give each data row its own VPN host and
 * client. The waits come before the reading, since a tree is only a picture of one moment.
 */
#include "Screens/Connect/index.h"
#include "components/api.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "devBackend.h"
#include "model/Info.h"
#include "myApp.h"
#include "testSupport.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTest>

#include <algorithm>

using namespace TestSupport;

namespace {

// One node of the accessibility tree as an assistive tool reads it.
struct Node {
    QAccessible::Role role;
    QString name;
    QAccessible::State state;
    QString description;
};

// An unchecked, focusable check box named A with the description B prints as CheckBox "A"
// [focusable unchecked] (B); brackets and parentheses are left out when they would be empty.
QString describe(const Node &node) {
    QStringList flags;
    if (node.state.invisible)
        flags << QStringLiteral("invisible");
    if (node.state.focusable)
        flags << QStringLiteral("focusable");
    if (node.state.checkable)
        flags << (node.state.checked ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    if (node.state.disabled)
        flags << QStringLiteral("disabled");
    if (node.state.passwordEdit)
        flags << QStringLiteral("password");
    // One arg() call fills all four places in a single pass, so a percent sign in a name is not
    // taken for a place.
    return QStringLiteral("%1 \"%2\"%3%4")
        .arg(QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(node.role)), node.name,
             flags.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(flags.join(QLatin1Char(' '))),
             node.description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(node.description));
}

// Parents go in before their children, and hidden nodes go in like the others; leaving them out is
// up to shown() and missing().
void walk(QAccessibleInterface *node, int depth, QList<Node> &into, QStringList &printed) {
    if (!node || !node->isValid())
        return;
    const Node read{node->role(), node->text(QAccessible::Name), node->state(),
                    node->text(QAccessible::Description)};
    into << read;
    printed << QString(depth * 2, QLatin1Char(' ')) + describe(read);
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), depth + 1, into, printed);
}

// The window's whole tree, printed into the test's output under the title given.
QList<Node> readTree(QQuickWindow *window, const QString &title) {
    QList<Node> nodes;
    QStringList printed;
    // A window without an interface yields an empty list, and then every wanted node counts as
    // missing.
    walk(QAccessible::queryAccessibleInterface(window), 0, nodes, printed);
    qInfo().noquote()
        << QStringLiteral("accessibility tree of %1:\n%2").arg(title, printed.join(QLatin1Char('\n')));
    return nodes;
}

// The visible nodes of that role: their names.
QStringList shown(const QList<Node> &nodes, QAccessible::Role role) {
    QStringList names;
    for (const Node &node : nodes) {
        if (node.role == role && !node.state.invisible)
            names << node.name;
    }
    return names;
}

// A node a screen must show: its role and its name (or the start of it, for a figure that runs),
// and the description it is heard with, when one is wanted.
struct Wanted {
    QAccessible::Role role;
    QString name;
    // Set for texts whose end changes while the test runs: "UP: " matches whatever rate follows.
    bool prefixOnly = false;
    // Empty accepts every description, so a row checks one only where it names it.
    QString description = {};
};
using WantedNodes = QList<Wanted>;

// The wanted nodes that no visible node of the tree matches, each with the names its role has.
QStringList missing(const QList<Node> &nodes, const WantedNodes &wanted) {
    // Each wanted node is looked up by itself: order, place in the tree and extra nodes do not
    // matter, and two equal wants can be met by one node. An empty result is a pass.
    QStringList absent;
    for (const Wanted &want : wanted) {
        const QStringList names = shown(nodes, want.role);
        const bool found = std::any_of(nodes.cbegin(), nodes.cend(), [&](const Node &node) {
            return node.role == want.role && !node.state.invisible &&
                   (want.prefixOnly ? node.name.startsWith(want.name) : node.name == want.name) &&
                   (want.description.isEmpty() || node.description == want.description);
        });
        if (!found) {
            absent << QStringLiteral("%1 \"%2\" (there: %3)")
                          .arg(QString::fromLatin1(
                                   QMetaEnum::fromType<QAccessible::Role>().valueToKey(want.role)),
                               want.name, names.join(QStringLiteral(" | ")));
        }
    }
    return absent;
}

} // namespace

// addColumn() and QFETCH need the type known to the meta-type system, and the macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(WantedNodes)

// Every screen's accessibility tree, walked from the window as a screen reader does, printed, and
// checked for the names that let a user hear the state: the real client in its real root view
// (offscreen), the real dev backend over HTTPS and the real VPN host (simulated driver).
class TestAccessibilityTree : public QObject {
    Q_OBJECT

    TestPki pki;
    std::unique_ptr<DevBackend> backend;
    // Made anew in init() for each data row, so a tunnel left up by one row does not reach the
    // next.
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<RootView> view;

    static constexpr const char *kCountPath = "/proxy/quillora/api/vpn-users/client/auth/getConnectCount";
    // Fault plans and request look-ups name an endpoint by its path, so both constants have to be
    // the paths the client really calls.
    static constexpr const char *kRecordPath = "/proxy/quillora/api/vpn-point-stats/client/getAccountRecord";

    // Needs the host of this row to be running already, as its socket path goes into the settings
    // before startProcess() gets them.
    void startSignedIn() {
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("a11y")));
        settings.hostSocketPath = host->socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        // A failing QVERIFY returns from this helper only, so it stays the last step here, and the
        // helper the last step of init().
        QVERIFY(signInDemoUser());
    }

    // True when the backend took the plan. A reply without a code counts as -1, so a broken reply
    // is a failure and not a 0.
    bool fault(const QJsonObject &plan) {
        return backend->scenario("POST", QStringLiteral("/scenario/faults"), plan).value("code").toInt(-1) ==
               0;
    }

    // Goes through the action interface, as an assistive tool does, so a button that looks right
    // but offers no actions fails here. The QVERIFY leaves press() alone, and the calling test
    // runs on.
    static void press(QQuickItem *control) {
        QAccessibleInterface *accessible = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    bool open(const QString &route) {
        // A page counts as open when it bears the route as its object name and the navigator is no
        // longer busy, so a tree is not read in the middle of a page change.
        return NavigatorKey::pushNamed(route) && waitUntil([&] {
                   QQuickItem *page = view->currentPage();
                   return page && page->objectName() == route &&
                          !view->navigator()->property("busy").toBool();
               });
    }

    // Prints the window's tree under the title and checks that it shows every wanted node.
    void checkTree(const QString &title, const WantedNodes &wanted) {
        const QStringList absent = missing(readTree(view->window, title), wanted);
        QVERIFY2(absent.isEmpty(),
                 qPrintable(QStringLiteral("%1 lacks %2").arg(title, absent.join(QStringLiteral("; ")))));
    }

    // The connect screen in the language, with a tunnel up through its button; null (the test
    // failed) when it does not come up.
    ConnectScreenState *connectedScreen(const QString &lang) {
        ConnectScreenState *state = openConnectScreen(view, lang);
        // connectServer may still be empty when the screen opens; the button is pressed only once
        // there is a server to connect to.
        if (!state || !waitUntil([] { return !InfoModel::connectServer.isEmpty(); })) {
            return nullptr;
        }
        press(findItem(view->currentPage(), QStringLiteral("connectButton")));
        if (!waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; })) {
            return nullptr;
        }
        return state;
    }

    // The rows of a _data function give the language and the wanted nodes in this order, and
    // QFETCH finds the columns by these names.
    static void addColumns() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<WantedNodes>("wanted");
    }

private slots:
    void initTestCase() {
        QVERIFY(pki.ok());
        backend = std::make_unique<DevBackend>(pki);
        QVERIFY(backend->start());
    }
    void init() {
        // Before the sign-in below, which also talks to the backend and should not meet a fault
        // planned by an earlier row.
        backend->scenario("POST", QStringLiteral("/scenario/reset"));
        host = std::make_unique<VpnHostProcess>(
            QStringList{"--sim-connect-delay", "150", "--sim-disconnect-delay", "80"});
        QVERIFY(host->start());
        startSignedIn();
    }
    // Qt Test calls this after each data row, failed or not. The view goes before the host that
    // carries its tunnel, and stopProcess() ends what startProcess() began.
    void cleanup() {
        view.reset();
        host.reset();
        LoadingOverlay::dismiss();
        stopProcess();
    }

    void loginScreen_data() {
        addColumns();
        // Only role and name are compared here: the password flag of an input is printed with the
        // tree but not checked, as Wanted has no field for it.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{QAccessible::EditableText, "用户名"},
                                           {QAccessible::EditableText, "密码"},
                                           {QAccessible::EditableText, "企业码"},
                                           {QAccessible::Button, "显示密码"},
                                           {QAccessible::Button, "登录"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{QAccessible::EditableText, "Username"},
                                           {QAccessible::EditableText, "Password"},
                                           {QAccessible::EditableText, "Enterprise code"},
                                           {QAccessible::Button, "Show password"},
                                           {QAccessible::Button, "Log in"}};
    }
    void loginScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        // fullFrame() holds only when both the language and the route are set, so both are given
        // before the view loads. The route also makes it open on the login page although init()
        // has signed a user in.
        Language::lang = lang;
        InfoModel::initialRoute = QStringLiteral("/login");
        view = loadRootView();
        QVERIFY(
            waitUntil([&] { return view->currentPage() && view->currentPage()->objectName() == "/login"; }));
        checkTree(QStringLiteral("/login (%1)").arg(lang), wanted);
    }

    // While the backend checks of a connect run, the button's name says it is busy.
    void connectButtonWhileChecking_data() {
        addColumns();
        QTest::newRow("zh") << "zh" << WantedNodes{{QAccessible::Button, "连接, 处理中"}};
        QTest::newRow("en") << "en" << WantedNodes{{QAccessible::Button, "Connect, busy"}};
    }
    void connectButtonWhileChecking() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(openConnectScreen(view, lang));
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
        // Planned before the press: the connect's check then waits two seconds for its answer,
        // which leaves the busy state standing long enough to be read.
        QVERIFY(fault({{"path", QLatin1String(kCountPath)}, {"delayMs", 2000}}));
        QQuickItem *button = findItem(view->currentPage(), QStringLiteral("connectButton"));
        press(button);
        QVERIFY(waitUntil([&] { return button->property("busy").toBool(); }));
        checkTree(QStringLiteral("/connect, checking (%1)").arg(lang), wanted);
    }

    // Connected: the state, the time, both rates, the account, the version and the record rows.
    void connectScreenConnected_data() {
        addColumns();
        // Running figures are matched by their start. "连接时间: 00 : " fixes the hour, which is 00
        // for a tunnel just brought up, and leaves minutes and seconds open. The record's address
        // is wanted twice: inside the row's name, which joins its columns, and as a cell of its
        // own.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{
                                   {QAccessible::Button, "菜单"},
                                   {QAccessible::Button, "断开"},
                                   {QAccessible::StaticText, "内网连接状态: 已连接"},
                                   {QAccessible::StaticText, "连接成功"},
                                   {QAccessible::StaticText, "连接时间: 00 : ", true},
                                   {QAccessible::StaticText, "上行: ", true},
                                   {QAccessible::StaticText, "下行: ", true},
                                   {QAccessible::StaticText, "用户名: demo"},
                                   {QAccessible::StaticText, "版本号 V24.1.1"},
                                   {QAccessible::Heading, "账号记录"},
                                   {QAccessible::Row, "2024-05-21 08:30:19, linux, 198.51.100.7, 断开"},
                                   {QAccessible::Cell, "198.51.100.7"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{
                                   {QAccessible::Button, "Menu"},
                                   {QAccessible::Button, "Disconnect"},
                                   {QAccessible::StaticText, "Status: Connected"},
                                   {QAccessible::StaticText, "Connection succeeded"},
                                   {QAccessible::StaticText, "Connection time: 00 : ", true},
                                   {QAccessible::StaticText, "UP: ", true},
                                   {QAccessible::StaticText, "DOWN: ", true},
                                   {QAccessible::StaticText, "Username: demo"},
                                   {QAccessible::StaticText, "Version V24.1.1"},
                                   {QAccessible::Heading, "Account records"},
                                   {QAccessible::Row, "2024-05-21 08:30:19, linux, 198.51.100.7, Disconnect"},
                                   {QAccessible::Cell, "198.51.100.7"}};
    }
    void connectScreenConnected() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(connectedScreen(lang));
        // The wanted row and cell come from the record list, so the tree is read only after its
        // refresh has ended and the work posted by then is done.
        QVERIFY(waitForTaskEnd("record list refresh"));
        QVERIFY(postedWorkDone());
        checkTree(QStringLiteral("/connect, connected (%1)").arg(lang), wanted);
    }

    // An account without records: the record panel says so, and no row shows.
    void connectScreenWithoutRecords_data() {
        addColumns();
        QTest::newRow("zh") << "zh" << WantedNodes{{QAccessible::StaticText, "暂无记录"}};
        QTest::newRow("en") << "en" << WantedNodes{{QAccessible::StaticText, "No records"}};
    }
    void connectScreenWithoutRecords() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        // Has to stand before the screen opens and asks for the records. The empty array is still
        // an array, so getAndUpdateRecordList() accepts it and stores an empty list instead of
        // keeping an older one.
        QVERIFY(fault({{"path", QLatin1String(kRecordPath)},
                       {"count", 10},
                       {"body", R"({"code":0,"msg":"","data":[]})"}}));
        QVERIFY(openConnectScreen(view, lang));
        // Shows that the client did ask: recordList could also be empty because no answer had come
        // yet, and the checks below would then pass for the wrong reason.
        QVERIFY(waitUntil([&] { return !backend->requests(QLatin1String(kRecordPath)).isEmpty(); }));
        QVERIFY(waitForTaskEnd("record list refresh"));
        QVERIFY(postedWorkDone());
        QVERIFY(InfoModel::recordList.isEmpty());
        // Read once here instead of through checkTree(), because the same tree must also be shown
        // to hold no row.
        const QList<Node> tree =
            readTree(view->window, QStringLiteral("/connect, no records (%1)").arg(lang));
        const QStringList absent = missing(tree, wanted);
        QVERIFY2(absent.isEmpty(), qPrintable(absent.join(QStringLiteral("; "))));
        QVERIFY(shown(tree, QAccessible::Row).isEmpty());
    }

    // The side navigation's switches: the kill switch and, beside it, the local network, each with
    // what it does; the note under them while a tunnel is up.
    void sideNavigation_data() {
        addColumns();
        // The false only fills the place of prefixOnly to reach the description. The first check
        // box names no description, so none is checked for it.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{
                                   {QAccessible::CheckBox, "开机启动"},
                                   {QAccessible::CheckBox, "断网保护", false, "VPN断开时阻止所有流量绕过VPN"},
                                   {QAccessible::CheckBox, "允许访问本地网络", false,
                                    "断网保护开启时仍可访问局域网内的设备"},
                                   {QAccessible::StaticText, "下次连接时生效"},
                                   {QAccessible::ListItem, "退出登录"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{QAccessible::CheckBox, "Start at login"},
                                           {QAccessible::CheckBox, "Kill switch", false,
                                            "Stops all traffic outside the VPN, also when the VPN drops"},
                                           {QAccessible::CheckBox, "Allow local network", false,
                                            "Keeps devices on your local network reachable while the "
                                            "kill switch is on"},
                                           {QAccessible::StaticText, "Applies from the next connect"},
                                           {QAccessible::ListItem, "Sign out"}};
    }
    void sideNavigation() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        // The note about the next connect needs a tunnel that is up, so this test goes through a
        // full connect first.
        QVERIFY(connectedScreen(lang));
        press(findItem(view->currentPage(), QStringLiteral("menuButton")));
        // The panel has fully arrived when it stands at x 0; until then the tree could show it on
        // its way.
        QVERIFY(
            waitUntil([&] { return findItem(view->currentPage(), QStringLiteral("connectNav"))->x() == 0; }));
        checkTree(QStringLiteral("/connect, side navigation (%1)").arg(lang), wanted);
    }

    void changePasswordScreen_data() {
        addColumns();
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{QAccessible::EditableText, "原密码"},
                                           {QAccessible::EditableText, "新密码"},
                                           {QAccessible::EditableText, "重复密码"},
                                           {QAccessible::Button, "修改"},
                                           {QAccessible::Button, "返回"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{QAccessible::EditableText, "Old password"},
                                           {QAccessible::EditableText, "New password"},
                                           {QAccessible::EditableText, "Repeat password"},
                                           {QAccessible::Button, "Change"},
                                           {QAccessible::Button, "Back"}};
    }
    void changePasswordScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(openConnectScreen(view, lang));
        QVERIFY(open(QStringLiteral("/changePwd")));
        checkTree(QStringLiteral("/changePwd (%1)").arg(lang), wanted);
    }

    void logScreen_data() {
        addColumns();
        // The line break after "Count：1" keeps "Count：10" from matching, and the rest of the text
        // is left open. This text is the same in both languages.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{QAccessible::Heading, "日志详情"},
                                           {QAccessible::Button, "上报日志"},
                                           {QAccessible::Button, "返回"},
                                           {QAccessible::StaticText, "Count：1\n", true}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{QAccessible::Heading, "Log Details"},
                                           {QAccessible::Button, "Report Log"},
                                           {QAccessible::Button, "Back"},
                                           {QAccessible::StaticText, "Count：1\n", true}};
    }
    void logScreen() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        QVERIFY(openConnectScreen(view, lang));
        QVERIFY(open(QStringLiteral("/log")));
        // open() ends with the page in place, which does not yet mean that its cards are there.
        QVERIFY(waitUntil([&] { return findItem(view->currentPage(), QStringLiteral("logCard1")); }));
        checkTree(QStringLiteral("/log (%1)").arg(lang), wanted);
    }

    void updateDialog_data() {
        addColumns();
        // The dialog's own name joins title and version, while the heading inside has the title
        // alone. The version and the notes repeat the policy that updateDialog() sends.
        QTest::newRow("zh") << "zh"
                            << WantedNodes{{QAccessible::Dialog, "发现新版本 25.0.0"},
                                           {QAccessible::Heading, "发现新版本"},
                                           {QAccessible::StaticText, "修复已知问题。"},
                                           {QAccessible::Button, "立即更新"},
                                           {QAccessible::Button, "关闭"}};
        QTest::newRow("en") << "en"
                            << WantedNodes{{QAccessible::Dialog, "New version found 25.0.0"},
                                           {QAccessible::Heading, "New version found"},
                                           {QAccessible::StaticText, "Fixes known issues."},
                                           {QAccessible::Button, "Update immediately"},
                                           {QAccessible::Button, "Close"}};
    }
    void updateDialog() {
        QFETCH(QString, lang);
        QFETCH(WantedNodes, wanted);
        const QJsonObject policy{{"enable", true},
                                 {"notify", true},
                                 {"lastVersion", "25.0.0"},
                                 {"content", "修复已知问题。"},
                                 {"contentEn", "Fixes known issues."}};
        // The policy is filed under the client's own osType, and before checkVersion() runs, so
        // that the check finds it.
        QCOMPARE(backend
                     ->scenario("POST", QStringLiteral("/scenario/version-policy/%1").arg(InfoModel::osType),
                                policy)
                     .value("code")
                     .toInt(-1),
                 0);
        // The check opens its dialog above a navigator, so a screen must stand before it runs.
        QVERIFY(openConnectScreen(view, lang));
        run(view->state->infoModel()->checkVersion());
        // The dialog object may exist before it is open, so the wait asks for both before the tree
        // is read.
        QVERIFY(waitUntil([&] {
            QObject *dialog = view->navigator()->findChild<QObject *>(QStringLiteral("updateModal"));
            return dialog && dialog->property("opened").toBool();
        }));
        checkTree(QStringLiteral("update dialog (%1)").arg(lang), wanted);
    }
};

// Runs the private slots, each with the rows of the _data slot of its name. The include after it
// is needed because a Q_OBJECT class defined in a .cpp file has no header for moc to process.
QTEST_MAIN(TestAccessibilityTree)
#include "tst_accessibilityTree.moc"
