#include "Screens/Login/index.h"
#include "components/async.h"
#include "components/credentialStore.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "testSupport.h"

#ifdef ORBISGATE_TEST_WITH_VPN_HOST
#include "Screens/Connect/vpn/VpnChannel.h"
#include "vpnHostProcess.h"
#endif

#include <QAccessible>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace TestSupport;

namespace {

// Both loginRequests and addFault use this path, so it has to equal the one the client sends its
// login to; otherwise faults would miss and the record would look empty.
const QString kLoginPath = QStringLiteral("/proxy/quillora/api/vpn-users/public/auth/login");

// Records the addresses the client asks the platform to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In order of arrival with duplicates kept, so that a test can tell two activations of one
    // link from a single one.
    QList<QUrl> opened;
public slots:
    // Has to be a slot or invokable method: QDesktopServices::setUrlHandler is given its name as a
    // string and calls it through the meta-object system.
    void open(const QUrl &url) { opened << url; }
};

// Records every error toast the overlay shows (they close by themselves on the test's fast clock).
class ToastRecorder : public QObject {
public:
    // Neighbouring entries differ, see the constructor; a text can come again after another one.
    QStringList errors;
    ToastRecorder() {
        // The recorder itself is the context object, so the connection ends when it goes out of
        // scope at the end of a test.
        connect(LoadingOverlay::instance(), &LoadingOverlay::changed, this, [this] {
            const LoadingOverlay *overlay = LoadingOverlay::instance();
            // A change signal that finds the same error text still up adds nothing. Error texts
            // seen as A, A, B, A are recorded as A, B, A.
            if (overlay->kind() == LoadingOverlay::Kind::Error &&
                (errors.isEmpty() || errors.constLast() != overlay->text())) {
                errors << overlay->text();
            }
        });
    }
};

// The interface belongs to Qt's accessibility cache, so callers use it without deleting it.
QAccessibleInterface *accessible(QQuickItem *item) {
    return QAccessible::queryAccessibleInterface(item);
}

// The screen's texts in Chinese and in English, as the translation table has them.
struct Text {
    const char *zh;
    const char *en;
    // Any language other than "zh" gives the English text. The literals are decoded as UTF-8, so
    // the compiler has to keep them in that encoding.
    QString in(const QString &lang) const { return QString::fromUtf8(lang == QLatin1String("zh") ? zh : en); }
};
// These are literals of the test's own, not look-ups in the client's translation table, so a
// change of wording there has to be repeated here.
const Text kUsername{"用户名", "Username"};
const Text kPassword{"密码", "Password"};
const Text kEnterpriseCode{"企业码", "Enterprise code"};
const Text kRemember{"记住密码", "Remember Password"};
const Text kLogIn{"登录", "Log in"};
const Text kPrivacy{"《隐私政策与权限详情说明》", "《Privacy Policy And Permission Details Statement》"};
const Text kSlogan{"面向未来的网络", "NetworkForFuture"};
const Text kSubSlogan{"总部分支 敏捷互联", "Headquarters Branch Agile Internet"};
const Text kConsent{"登录即代表同意", "By logging in you agree"};
const Text kShowPassword{"显示密码", "Show password"};
const Text kNoUsername{"请输入用户名", "Please Input Username"};
const Text kNoPassword{"请输入密码", "Please input Password"};
const Text kNoEnterpriseCode{"请输入企业码", "Please input Enterprise code"};

} // namespace

// The login screen in the real root view, offscreen, signing in against the real dev backend.
class TestLoginScreen : public QObject {
    Q_OBJECT

    TestPki pki;
    // Built from pki in initTestCase and released in cleanupTestCase, while pki, a plain member,
    // still exists.
    std::unique_ptr<DevBackend> backend;
    // Null until startClient loads it and again after cleanup. Items found through it belong to
    // one page and have to be looked up again after a navigation.
    std::unique_ptr<RootView> view;
    // The store scope of the client started last, kept so that a test can read that client's
    // preference file back from disk.
    QString scope;

    // A freshly started client whose first page is the login screen, in the given language.
    // beforeShowing runs once the process has started, before the root view is built.
    void startClient(const QString &lang, double timeScale = 0.05, const QString &hostSocket = QString(),
                     const std::function<void()> &beforeShowing = {}) {
        // Each start asks for a scope of its own, so that what an earlier test stored does not
        // fill this one's form. The tests of the remember switch count on finding nothing stored
        // at first.
        ClientSettings settings = freshSettings(uniqueScope(QStringLiteral("login")), timeScale);
        settings.backendHost = backend->host();
        // The backend is set up from the same pki, so the client has to be told of this authority
        // to accept the backend's certificate.
        settings.extraCaPath = pki.trustedCa();
        // An empty argument keeps whatever path freshSettings chose.
        if (!hostSocket.isEmpty()) {
            settings.hostSocketPath = hostSocket;
        }
        scope = settings.storeScope;
        startProcess(settings);
        // The hook sits between the two steps because a call to the VPN host needs the started
        // process, while the first showing of the login screen already acts on the tunnel.
        if (beforeShowing) {
            beforeShowing();
        }
        // The language is stored before the view is initialised, so that the first page already
        // comes up in it. It is passed by value as a parameter, which keeps it in the coroutine's
        // own frame for as long as the coroutine lives.
        run([](QString language) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setString(QStringLiteral("SPKey_LOCALE"), language);
        }(lang));
        view = loadRootView();
        // A failing QVERIFY returns from this helper and not from the test that called it; the
        // failure itself is recorded either way.
        QVERIFY(view->window);
        // The login page is awaited only after this call, which gets the root view going.
        view->state->initState();
        QVERIFY(waitUntil([&] { return page() && page()->objectName() == QLatin1String("/login"); }));
        // The helpers send window events at scene positions, so the window has to be exposed
        // before a test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(view->window));
    }

    // Looked up at each call because navigation changes the current page. Null when no view is
    // loaded.
    QQuickItem *page() const { return view ? view->currentPage() : nullptr; }
    // Found by type below the current page, so it is null while another page, such as the connect
    // screen, is on top. Waits that follow a navigation test it before using it.
    LoginScreenState *loginState() const {
        return page() ? page()->findChild<LoginScreenState *>() : nullptr;
    }
    QQuickItem *item(const QString &name) const { return findItem(page(), name); }
    // The parts of an input share its name and differ by suffix: "usernameInput" leads to
    // "usernameInputField" for the text item and "usernameInputError" for its message.
    QQuickItem *field(const QString &input) const { return item(input + QStringLiteral("Field")); }
    QString textOf(const QString &name) const { return item(name)->property("text").toString(); }
    // The error item is there with or without a message, so its visibility is what decides.
    bool errorShown(const QString &input) const { return item(input + QStringLiteral("Error"))->isVisible(); }

    void click(QQuickItem *target) {
        QVERIFY(target);
        // mouseClick takes window coordinates, which match the scene's. An unscaled item of 380 by
        // 50 whose corner lies at (20, 400) is clicked at (210, 425).
        const QPoint centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        // The event goes through the window to whatever lies at that point, so an item that is
        // covered or scrolled out of sight does not get the click, unlike a direct call of its
        // handler.
        QTest::mouseClick(view->window, Qt::LeftButton, {}, centre);
    }

    // Replaces the text of an input: the old text is cleared through the property, then the new
    // one goes in character by character.
    void type(const QString &input, const QString &text) {
        QQuickItem *target = field(input);
        // Key events are sent to the window, which hands them to the item with active focus;
        // without this line the text would land in another input.
        target->forceActiveFocus();
        target->setProperty("text", QString());
        for (const QChar character : text) {
            if (character == QLatin1Char('\t')) { // the Tab key moves on; a tab arrives by pasting
                // Inserted where the cursor stands. For " \t " the first space is typed and the
                // tab is then inserted at position 1.
                QMetaObject::invokeMethod(target, "insert",
                                          Q_ARG(int, target->property("cursorPosition").toInt()),
                                          Q_ARG(QString, QString(character)));
                continue;
            }
            // The character travels as the text of the event, so it needs no key code of its own.
            QTest::sendKeyEvent(QTest::Click, view->window, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
    }

    // The enterprise code comes last and keeps the focus, even when it is empty; a test of the
    // focus relies on that order.
    void fillForm(const QString &user, const QString &password, const QString &tenant) {
        type(QStringLiteral("usernameInput"), user);
        type(QStringLiteral("passwordInput"), password);
        type(QStringLiteral("tenantCodeInput"), tenant);
    }

    void pressLogin() { click(item(QStringLiteral("loginButton"))); }

    // Only for use while the login screen is the current page, since loginState is null elsewhere.
    bool buttonBusy() const { return loginState()->buttonController->busy(); }

    // This is the backend's record since init cleared it, so it shows what arrived there and not
    // what the client meant to send.
    QJsonArray loginRequests() { return backend->requests(kLoginPath); }

    // Sets up an account through the scenario API. init does not reset accounts, so a test that
    // changes one should give it a name of its own.
    void scenarioUser(const QString &tenant, const QString &user, const QJsonObject &changes) {
        const QJsonObject answer =
            backend->scenario("POST", QStringLiteral("/scenario/users/%1/%2").arg(tenant, user), changes);
        QCOMPARE(answer.value(QStringLiteral("code")).toInt(), 0);
    }

    void addFault(const QJsonObject &fault) {
        // A copy takes the path, which confines the fault to login requests and leaves the
        // client's other calls alone.
        QJsonObject full = fault;
        full.insert(QStringLiteral("path"), kLoginPath);
        QCOMPARE(backend->scenario("POST", QStringLiteral("/scenario/faults"), full)
                     .value(QStringLiteral("code"))
                     .toInt(),
                 0);
    }

    // Tells a key that is not stored, "<absent>", from one stored as an empty string. The
    // difference matters for the token, which is emptied and not removed when a session ends.
    static QString credential(const QString &key) {
        return run(CredentialStore::read(key)).value_or(QStringLiteral("<absent>"));
    }

private slots:
    void initTestCase() {
        QVERIFY(pki.ok());
        backend = std::make_unique<DevBackend>(pki);
        QVERIFY(backend->start());
    }
    void cleanupTestCase() { backend.reset(); }

    // Qt Test runs this before each data row as well, so the requests counted in a row are its
    // own.
    void init() {
        backend->scenario("DELETE", QStringLiteral("/scenario/faults"));
        backend->scenario("DELETE", QStringLiteral("/scenario/requests"));
    }
    // Runs after a failed test too. The view goes first, while the process it works with is still
    // up, then any toast left on the overlay, and the process last.
    void cleanup() {
        view.reset();
        LoadingOverlay::dismiss();
        stopProcess();
    }

    // The demo account signs in: the session is stored (token and password in the keychain, the
    // rest in the preferences) and the connect screen takes the login screen's place.
    void signsInAndLandsOnConnect() {
        startClient(QStringLiteral("zh"));
        fillForm(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("demo"));
        pressLogin();
        // Checked without a wait: the button has to be busy by the time the click returns.
        QVERIFY(buttonBusy());
        QVERIFY(waitUntil([&] { return page()->objectName() == QLatin1String("/connect"); }));
        // A depth of 1 shows that the login page has left the stack and does not lie beneath the
        // connect page.
        QCOMPARE(view->depth(), 1);
        QVERIFY(!InfoModel::token.isEmpty());

        const QJsonArray sent = loginRequests();
        QCOMPARE(sent.size(), 1);
        const QJsonObject request = sent.first().toObject();
        // The record notes whether a request carried a token; a login has to go out without one.
        QVERIFY(!request.value(QStringLiteral("token")).toObject().value(QStringLiteral("present")).toBool());
        const QJsonObject body =
            QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
        const QJsonObject expected{{"username", "demo"},          {"password", "demo1234"},
                                   {"tenantCode", "demo"},        {"clientId", "test-machine-guid"},
                                   {"osType", InfoModel::osType}, {"version", "24.1.1"}};
        // Whole objects are compared, so a field too many fails just as a missing or wrong one
        // does.
        QCOMPARE(body, expected);

        // The backend knows the session the client now holds.
        const QJsonObject account = backend->scenario("GET", QStringLiteral("/scenario/users/demo/demo"));
        // The backend and its accounts are shared by the whole run, and this is the first test to
        // sign in as demo. A login placed before it could change the count.
        QCOMPARE(
            account.value(QStringLiteral("data")).toObject().value(QStringLiteral("activeSessions")).toInt(),
            1);

        const QString token = InfoModel::token;
        // The page may change before the stores are written, so the token is waited for. The
        // password and the preferences are then read without a wait, which relies on their being
        // stored by the time the token is.
        QVERIFY(waitUntil([&] { return credential(QStringLiteral("SPKey_TOKEN")) == token; }));
        QCOMPARE(credential(QStringLiteral("SPKey_PASSWORD")), QStringLiteral("demo1234"));
        PreferenceStore *prefs = run(PreferenceStore::handle());
        QCOMPARE(prefs->string(QStringLiteral("SPKey_USERNAME")), QStringLiteral("demo"));
        QCOMPARE(prefs->string(QStringLiteral("SPKey_TENANTCODE")), QStringLiteral("demo"));
        QCOMPARE(prefs->boolean(QStringLiteral("SPKey_ISREMEMBER")), true);
        // Brings pending changes to disk, so that the checks below read the current content of the
        // file.
        prefs->flush();
        const QByteArray onDisk = preferenceFileText(scope);
        // This shows that the right file was read: an empty or missing one would also be free of
        // the token and the password.
        QVERIFY(onDisk.contains("SPKey_USERNAME"));
        QVERIFY(!onDisk.contains(token.toUtf8()));
        QVERIFY(!onDisk.contains("demo1234"));
    }

    // Each reply that is not a session shows one error toast in the current language, keeps the
    // login screen with its texts, and brings the button back to idle.
    void repliesWithoutSessionShowTheirMessage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QJsonObject>("user");  // changes of the account signing in (scenario API)
        QTest::addColumn<QJsonObject>("fault"); // the answer the backend gives instead, if any
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");

        // The password given to the account. Only the first row signs in with another one, so the
        // remaining rows get past the password and fail for their own reason.
        const QJsonObject plain{{"password", "secret-42"}};
        const QString unknownZh = QStringLiteral("未知错误");
        const QString unknownEn = QStringLiteral("Unknown mistake");
        // One case with its message in both languages; the loop below turns it into two data rows.
        struct Row {
            const char *name;
            QJsonObject user;
            QJsonObject fault;
            QString password;
            QString zh;
            QString en;
        };
        // An empty fault leaves the answer to the backend, which judges the account; the other
        // rows replace the reply by a code and msg, a raw body or an HTTP status. The raw bodies
        // hold the odd types: a known code sent as text is not recognised, and code 0 counts as a
        // session only with a token that is a non-empty text.
        const QList<Row> rows = {
            {"10022008 wrong password",
             plain,
             {},
             "wrong-1",
             "用户名密码或企业码错误",
             "Incorrect username, password or enterprise code"},
            {"10022014 vpn off",
             {{"password", "secret-42"}, {"vpnEnabled", false}},
             {},
             "secret-42",
             "VPN配置未开启",
             "VPN configuration is not enabled"},
            {"10022022 expired",
             {{"password", "secret-42"}, {"expired", true}},
             {},
             "secret-42",
             "VPN用户已到期",
             "VPN user has expired"},
            {"other code with msg",
             plain,
             {{"code", 10029999}, {"msg", "账号已锁定 Account locked"}},
             "secret-42",
             "账号已锁定 Account locked",
             "账号已锁定 Account locked"},
            {"other code, empty msg",
             plain,
             {{"code", 10029999}, {"msg", ""}},
             "secret-42",
             unknownZh,
             unknownEn},
            {"other code, no msg",
             plain,
             {{"body", R"({"code":10029999,"data":null})"}},
             "secret-42",
             unknownZh,
             unknownEn},
            {"other code, msg not a text",
             plain,
             {{"body", R"({"code":10029999,"msg":42,"data":null})"}},
             "secret-42",
             unknownZh,
             unknownEn},
            {"known code sent as a text",
             plain,
             {{"body", R"({"code":"10022008","msg":"","data":null})"}},
             "secret-42",
             unknownZh,
             unknownEn},
            {"code 0 without token",
             plain,
             {{"body", R"({"code":0,"msg":"","data":{}})"}},
             "secret-42",
             unknownZh,
             unknownEn},
            {"code 0, token not a text",
             plain,
             {{"body", R"({"code":0,"msg":"","data":{"token":12345}})"}},
             "secret-42",
             unknownZh,
             unknownEn},
            {"code 0, empty token",
             plain,
             {{"body", R"({"code":0,"msg":"","data":{"token":""}})"}},
             "secret-42",
             unknownZh,
             unknownEn},
            // The pipeline's own message: the screen adds none.
            {"HTTP 500",
             plain,
             {{"status", 500}},
             "secret-42",
             "未知错误\nCode:500",
             "Unknown mistake\nCode:500"},
        };
        int index = 0;
        for (const Row &row : rows) {
            for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
                QJsonObject user = row.user;
                // A number for each row, so that each one gets an account of its own: 12 cases in
                // two languages make user1 to user24. It travels inside the user object and is
                // taken out before that is sent.
                user.insert(QStringLiteral("index"), ++index);
                QTest::addRow("%s, %s", row.name, qPrintable(lang))
                    << lang << user << row.fault << row.password
                    << (lang == QLatin1String("zh") ? row.zh : row.en);
            }
        }
    }
    void repliesWithoutSessionShowTheirMessage() {
        QFETCH(QString, lang);
        QFETCH(QJsonObject, user);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, password);
        QFETCH(QString, message);

        // take also removes the index, so the object passed to scenarioUser in the next statement
        // holds account fields only. The two must stay separate statements in this order.
        const QString username = QStringLiteral("user%1").arg(user.take(QStringLiteral("index")).toInt());
        scenarioUser(QStringLiteral("acme"), username, user);
        if (!fault.isEmpty()) {
            addFault(fault);
        }
        startClient(lang);
        // Has to be listening before the press, or a quick reply's toast could be missed.
        ToastRecorder toasts;
        fillForm(username, password, QStringLiteral("acme"));
        pressLogin();
        QVERIFY(buttonBusy());
        QVERIFY(waitUntil([&] { return !toasts.errors.isEmpty(); }));
        QVERIFY(waitForTaskEnd("login")); // the answer has been handled in full: one toast only
        QCOMPARE(toasts.errors, QStringList{message});
        // The button may return to idle a little after the toast, so this is waited for.
        QVERIFY(waitUntil([&] { return !buttonBusy(); }));
        QCOMPARE(page()->objectName(), QStringLiteral("/login"));
        QVERIFY(InfoModel::token.isEmpty());
        QCOMPARE(loginState()->usernameController->text(), username);
        QCOMPARE(loginRequests().size(), 1);
        // A stored empty string is expected, not "<absent>": the login screen clears the token by
        // writing it empty when it is shown, and the refused login must leave it so.
        QCOMPARE(credential(QStringLiteral("SPKey_TOKEN")), QStringLiteral(""));
    }

    // Validation runs only on submit: each input that is empty or only white space shows its
    // message (in the current language, re-rendered on a switch) and nothing is sent.
    void blankInputsShowMessagesAndSendNothing_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("texts"); // user name, password, enterprise code
        QTest::addColumn<QList<bool>>("shown"); // whether each input shows its message
        // One flag for each input, in the same order as the texts.
        const QList<bool> all{true, true, true};
        QTest::newRow("all empty, zh") << "zh" << QStringList{"", "", ""} << all;
        QTest::newRow("all empty, en") << "en" << QStringList{"", "", ""} << all;
        QTest::newRow("all blank, zh") << "zh" << QStringList{"   ", " \t ", "  "} << all;
        QTest::newRow("all blank, en") << "en" << QStringList{"   ", " \t ", "  "} << all;
        // Spaces around a text do not make it blank, so " demo " passes while a password of one
        // space does not.
        QTest::newRow("only the password missing")
            << "en" << QStringList{" demo ", " ", "demo"} << QList<bool>{false, true, false};
        // A lone tab counts as blank, and a single character is enough for the password.
        QTest::newRow("user name and code missing")
            << "zh" << QStringList{"", "x", "\t"} << QList<bool>{true, false, true};
    }
    void blankInputsShowMessagesAndSendNothing() {
        QFETCH(QString, lang);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, shown);
        startClient(lang);
        // inputs, texts, shown and messages are matched by position, so their order has to stay
        // the same.
        const QStringList inputs{"usernameInput", "passwordInput", "tenantCodeInput"};
        for (int i = 0; i < 3; ++i) {
            type(inputs[i], texts[i]);
            QVERIFY(!errorShown(inputs[i])); // nothing is judged while typing
        }
        // The input typed last holds the focus, which gives the check after the press its meaning:
        // submitting takes the focus away even when the form is incomplete.
        QVERIFY(field(QStringLiteral("tenantCodeInput"))->hasActiveFocus());
        pressLogin();
        QVERIFY(!field(QStringLiteral("tenantCodeInput"))->hasActiveFocus());
        // An incomplete form starts no request, so the button must not have turned busy.
        QVERIFY(!buttonBusy());
        const QList<Text> messages{kNoUsername, kNoPassword, kNoEnterpriseCode};
        // The language is an argument because the same expectations are checked again after the
        // switch below.
        const auto checkMessages = [&](const QString &shownIn) {
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(errorShown(inputs[i]), shown[i]);
                if (shown[i]) {
                    const QString message = messages[i].in(shownIn);
                    QCOMPARE(textOf(inputs[i] + QStringLiteral("Error")), message);
                    // The message also has to be the input's accessible description, so that a
                    // screen reader tells the same as the screen shows.
                    QCOMPARE(accessible(field(inputs[i]))->text(QAccessible::Description), message);
                }
            }
        };
        checkMessages(lang);
        // A login sent by mistake would need time to reach the record, so the count is read only
        // after a request made later has been answered.
        QVERIFY(answerOfLaterRequest());
        QCOMPARE(loginRequests().size(), 0);

        // The messages stay until the next press, and follow a switch of language.
        click(item(QStringLiteral("languageButton")));
        const QString other = lang == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh");
        // The button shows the code of the language in force in capitals, "EN" after a switch from
        // zh, which tells that the switch has taken place.
        QVERIFY(waitUntil([&] { return textOf(QStringLiteral("languageButton")) == other.toUpper(); }));
        checkMessages(other);
    }

    // Spaces around a value pass the rule and are sent as typed.
    void valuesAreSentAsTyped() {
        startClient(QStringLiteral("en"));
        ToastRecorder toasts;
        fillForm(QStringLiteral(" demo "), QStringLiteral(" demo1234 "), QStringLiteral("demo "));
        pressLogin();
        // With the spaces kept, these values do not match the demo account, so the login ends in
        // an error toast. That toast marks the point at which the request has surely been
        // recorded.
        QVERIFY(waitUntil([&] { return !toasts.errors.isEmpty(); }));
        const QJsonArray sent = loginRequests();
        QCOMPARE(sent.size(), 1);
        const QJsonObject body =
            QJsonDocument::fromJson(sent.first().toObject().value(QStringLiteral("body")).toString().toUtf8())
                .object();
        QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral(" demo "));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral(" demo1234 "));
        QCOMPARE(body.value(QStringLiteral("tenantCode")).toString(), QStringLiteral("demo "));
    }

    // Return or Enter in an input runs the submit steps: an incomplete form shows its messages and
    // sends nothing, from whichever input the key came.
    void returnInAnIncompleteFormValidatesAndSendsNothing() {
        startClient(QStringLiteral("zh"));
        fillForm(QStringLiteral("demo"), QStringLiteral("demo1234"), QString());
        for (const char *input : {"usernameInput", "passwordInput", "tenantCodeInput"}) {
            field(QLatin1String(input))->forceActiveFocus();
            // Qt has separate key codes for the main Return key and the keypad's Enter, so both
            // are tried in each input.
            QTest::keyClick(view->window, Qt::Key_Return);
            QTest::keyClick(view->window, Qt::Key_Enter);
        }
        QVERIFY(answerOfLaterRequest());
        QVERIFY(errorShown(QStringLiteral("tenantCodeInput")));
        // Only the enterprise code was left empty, so only its message may show.
        QVERIFY(!errorShown(QStringLiteral("usernameInput")));
        QVERIFY(!buttonBusy());
        QCOMPARE(loginRequests().size(), 0);
    }

    // With the switch off, the next showing of the screen starts empty even though the last login
    // stored the values; with it on, it offers them (the password hidden). Each showing ends the
    // session.
    void rememberSwitchDecidesWhatTheNextShowingOffers() {
        startClient(QStringLiteral("zh"));
        QVERIFY(item(QStringLiteral("rememberSwitch"))->property("checked").toBool()); // never stored: on
        fillForm(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("demo"));
        pressLogin();
        QVERIFY(waitUntil([&] { return page()->objectName() == QLatin1String("/connect"); }));
        const QString token = InfoModel::token;
        // The login has to be done storing its token before the screen is shown again; otherwise
        // its write and the clearing checked below could cross.
        QVERIFY(waitUntil([&] { return credential(QStringLiteral("SPKey_TOKEN")) == token; }));

        NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/login"));
        // The page name can be right before the screen's state object is there, and the checks
        // below need both.
        QVERIFY(waitUntil([&] { return page()->objectName() == QLatin1String("/login") && loginState(); }));
        QVERIFY(InfoModel::token.isEmpty());
        QVERIFY(waitUntil([&] { return credential(QStringLiteral("SPKey_TOKEN")).isEmpty(); }));
        // These three values come back although the session has ended: ending it clears the token,
        // not what the switch remembers.
        QCOMPARE(field(QStringLiteral("usernameInput"))->property("text").toString(), QStringLiteral("demo"));
        QCOMPARE(field(QStringLiteral("passwordInput"))->property("text").toString(),
                 QStringLiteral("demo1234"));
        QCOMPARE(field(QStringLiteral("tenantCodeInput"))->property("text").toString(),
                 QStringLiteral("demo"));
        QCOMPARE(field(QStringLiteral("passwordInput"))->property("echoMode").toInt(),
                 2); // TextInput.Password

        // Turned off through the accessibility interface, as a screen reader would.
        QQuickItem *rememberSwitch = item(QStringLiteral("rememberSwitch"));
        accessible(rememberSwitch)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // The switch acts on the model at once, while the stored preference stays as it is; the
        // end of the test checks that side.
        QVERIFY(!InfoModel::isRemember);
        QVERIFY(!rememberSwitch->property("checked").toBool());

        NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/login"));
        // The page is called /login before and after this navigation, so its name cannot tell when
        // the new showing is in place. The emptied user name can.
        QVERIFY(
            waitUntil([&] { return loginState() && loginState()->usernameController->text().isEmpty(); }));
        for (const char *input : {"usernameInput", "passwordInput", "tenantCodeInput"}) {
            QCOMPARE(field(QLatin1String(input))->property("text").toString(), QString());
        }
        // The model has to be emptied along with the form, since the screen and the model hold the
        // same three values.
        QVERIFY(InfoModel::username.isEmpty() && InfoModel::password.isEmpty() &&
                InfoModel::tenantCode.isEmpty());
        QVERIFY(!item(QStringLiteral("rememberSwitch"))->property("checked").toBool());
        // The stores keep what the last login wrote; only a login persists the switch.
        PreferenceStore *prefs = run(PreferenceStore::handle());
        QCOMPARE(prefs->string(QStringLiteral("SPKey_USERNAME")), QStringLiteral("demo"));
        QCOMPARE(prefs->boolean(QStringLiteral("SPKey_ISREMEMBER")), true);
        QCOMPARE(credential(QStringLiteral("SPKey_PASSWORD")), QStringLiteral("demo1234"));
    }

    // The screen coming back on top after a page covered it starts afresh, as a new one would:
    // the session ends and the form is filled by the remember switch.
    void comingBackOnTopStartsAfresh() {
        startClient(QStringLiteral("zh"));
        QQuickItem *login = page();
        type(QStringLiteral("usernameInput"), QStringLiteral("alice"));
        QCOMPARE(InfoModel::username, QStringLiteral("alice"));
        QVERIFY(NavigatorKey::pushNamed(QStringLiteral("/log")));
        QVERIFY(waitUntil([&] { return page() != login; }));
        InfoModel::token = QStringLiteral("a-session-begun-elsewhere");
        InfoModel::isRemember = false;
        QVERIFY(NavigatorKey::pop());
        QVERIFY(waitUntil([&] {
            return page() == login &&
                   field(QStringLiteral("usernameInput"))->property("text").toString().isEmpty();
        }));
        QVERIFY(InfoModel::token.isEmpty());
        QVERIFY(InfoModel::username.isEmpty());
        QVERIFY(!item(QStringLiteral("rememberSwitch"))->property("checked").toBool());
    }

#ifdef ORBISGATE_TEST_WITH_VPN_HOST
    // Every showing of the screen asks the host to take the tunnel down.
    void showingTheScreenTakesTheTunnelDown() {
        VpnHostProcess host({QStringLiteral("--sim-connect-delay"), QStringLiteral("20"),
                             QStringLiteral("--sim-disconnect-delay"), QStringLiteral("20")});
        QVERIFY2(host.start(), "the VPN host did not start");
        const auto status = [] { return run(VpnChannel::getVpnStatus()); };
        startClient(QStringLiteral("zh"), 0.05, host.socketPath(), [&] {
            run(VpnChannel::connect(QStringLiteral("sh.demo.orbisgate.test"), QStringLiteral("demodemo"),
                                    QStringLiteral("demo1234"), QStringLiteral("client\n")));
            QVERIFY(waitUntil([&] { return status() == FlutterVpnStatus::connected; }));
        });
        QVERIFY(waitUntil([&] { return status() == FlutterVpnStatus::disconnected; }));
    }
#endif

    // The eye button flips between hidden and shown text, by mouse and through accessibility.
    void eyeButtonShowsAndHidesThePassword() {
        startClient(QStringLiteral("en"));
        QQuickItem *password = field(QStringLiteral("passwordInput"));
        QQuickItem *eye = item(QStringLiteral("passwordInputSuffix"));
        const int hidden = 2; // TextInput.Password
        const int plain = 0;  // TextInput.Normal
        type(QStringLiteral("passwordInput"), QStringLiteral("s3cret"));
        QCOMPARE(password->property("echoMode").toInt(), hidden);
        // The displayed text is checked besides the mode, since that is what can be read off the
        // screen.
        QCOMPARE(password->property("displayText").toString().contains(QLatin1String("s3cret")), false);
        // The name says what a press will do and not what the state is: "Show password" while the
        // text is hidden, "Hide password" while it shows.
        QCOMPARE(accessible(eye)->text(QAccessible::Name), QStringLiteral("Show password"));

        click(eye);
        QCOMPARE(password->property("echoMode").toInt(), plain);
        QCOMPARE(password->property("displayText").toString(), QStringLiteral("s3cret"));
        // Only the end of the path is compared, which leaves the resource prefix open.
        QVERIFY(item(QStringLiteral("passwordInput"))
                    ->property("suffIconData")
                    .toString()
                    .endsWith("login_eye_open.png"));
        QCOMPARE(accessible(eye)->text(QAccessible::Name), QStringLiteral("Hide password"));

        accessible(eye)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(password->property("echoMode").toInt(), hidden);
        // Flipping changes the display alone; the text itself has to survive both presses.
        QCOMPARE(password->property("text").toString(), QStringLiteral("s3cret"));
    }

    // Pressing again while the first request is under way runs the submit steps again; the
    // reply that comes second finds the screen gone and does nothing.
    void secondPressWhileBusySendsSecondRequest() {
        // Long enough that the second press surely comes while the first reply is held back; the
        // press checks that it did.
        addFault({{"delayMs", 2000}, {"count", 2}});
        startClient(QStringLiteral("zh"));
        fillForm(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("demo"));
        pressLogin();
        QVERIFY(buttonBusy());
        // The first request has to have arrived before the second press, so that the two are
        // surely separate requests.
        QVERIFY(waitUntil([&] { return loginRequests().size() == 1; }));
        QVERIFY2(Async::runningCount("login") == 1 && page()->objectName() == QLatin1String("/login"),
                 "the first reply came before the second press");
        pressLogin();
        QVERIFY(buttonBusy());
        // A press on a busy button is not swallowed: it starts a second login task beside the
        // first.
        QCOMPARE(Async::runningCount("login"), 2);
        QVERIFY(waitUntil([&] { return page()->objectName() == QLatin1String("/connect"); }));
        QVERIFY(waitUntil([&] { return loginRequests().size() == 2; }));
        QVERIFY(waitForTaskEnd("login")); // both replies have been handled
        // The stack is judged only once the navigator has come to rest, since a page still on its
        // way in or out could blur the result.
        QVERIFY(waitUntil([&] { return !view->navigator()->property("busy").toBool(); }));
        QCOMPARE(page()->objectName(), QStringLiteral("/connect"));
        QCOMPARE(view->depth(), 1);
    }

    // The privacy link opens the page of the language in force, which the backend serves.
    void privacyLinkOpensThePageOfTheCurrentLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        // The Chinese page has no language part in its path, while the English one adds "en".
        QTest::newRow("zh") << "zh"
                            << "/private/"
                            << "《隐私政策与权限详情说明》";
        QTest::newRow("en") << "en"
                            << "/private/en"
                            << "《Privacy Policy And Permission Details Statement》";
    }
    void privacyLinkOpensThePageOfTheCurrentLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, path);
        QFETCH(QString, title);
        UrlCatcher catcher;
        // The handler takes https addresses in place of the platform's browser. It applies to the
        // whole process, so it is removed again once both activations have been made.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        startClient(lang);
        QQuickItem *link = item(QStringLiteral("privacyLink"));
        QCOMPARE(link->property("text").toString(), title);
        click(link);
        // The second activation of the same link, after the mouse click, which is why the expected
        // list holds the address twice.
        accessible(link)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        // The path brings its own leading slash, so host and path are joined directly.
        const QUrl expected(QStringLiteral("https://%1%2").arg(backend->host(), path));
        QCOMPARE(catcher.opened, (QList<QUrl>{expected, expected}));

        QNetworkAccessManager manager;
        QNetworkRequest request(expected);
        // This request goes out through a manager of the test's own, which knows nothing of the
        // client's settings, so the test authority has to be added here too.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(pki.trustedCa()));
        request.setSslConfiguration(tls);
        QNetworkReply *reply = manager.get(request);
        QVERIFY(waitUntil([&] { return reply->isFinished(); }));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QByteArray page = reply->readAll();
        // The Chinese check leaves the attribute's value open at the end, so both "zh" and "zh-CN"
        // would match; the English one has to be exactly "en".
        QVERIFY(page.contains(lang == QLatin1String("zh") ? "lang=\"zh" : "lang=\"en\""));
        delete reply;
    }

    // Every control carries its visible label as its accessible name in the current language (the
    // language button, whose label is a code, says the language before it) and
    // works through the accessibility interface; Tab walks the inputs in order.
    void controlsAreNamedAndOperableThroughAccessibility_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void controlsAreNamedAndOperableThroughAccessibility() {
        QFETCH(QString, lang);
        startClient(lang);
        const QList<QPair<QString, QString>> names = {
            {"usernameInputField", kUsername.in(lang)},
            {"passwordInputField", kPassword.in(lang)},
            {"tenantCodeInputField", kEnterpriseCode.in(lang)},
            {"rememberSwitch", kRemember.in(lang)},
            {"loginButton", kLogIn.in(lang)},
            {"privacyLink", kPrivacy.in(lang)},
            {"languageButton", lang == QLatin1String("zh") ? QStringLiteral("语言: 中文 (ZH)")
                                                           : QStringLiteral("Language: English (EN)")},
            {"passwordInputSuffix", kShowPassword.in(lang)},
        };
        for (const auto &[name, label] : names) {
            QQuickItem *control = item(name);
            QVERIFY2(control, qPrintable(name));
            QCOMPARE(accessible(control)->text(QAccessible::Name), label);
        }
        QCOMPARE(textOf(QStringLiteral("slogan")), kSlogan.in(lang));
        QCOMPARE(textOf(QStringLiteral("subSlogan")), kSubSlogan.in(lang));
        QCOMPARE(textOf(QStringLiteral("consentLine")), kConsent.in(lang));
        QCOMPARE(textOf(QStringLiteral("versionText")), QStringLiteral("24.1.1"));

        // Tab order: the inputs top to bottom (the eye button sits with the password).
        field(QStringLiteral("usernameInput"))->forceActiveFocus();
        QTest::keyClick(view->window, Qt::Key_Tab);
        QVERIFY(field(QStringLiteral("passwordInput"))->hasActiveFocus());
        QTest::keyClick(view->window, Qt::Key_Tab);
        QVERIFY(item(QStringLiteral("passwordInputSuffix"))->hasActiveFocus());
        QTest::keyClick(view->window, Qt::Key_Tab);
        QVERIFY(field(QStringLiteral("tenantCodeInput"))->hasActiveFocus());
        QTest::keyClick(view->window, Qt::Key_Tab);
        QVERIFY(item(QStringLiteral("rememberSwitch"))->hasActiveFocus());
        QTest::keyClick(view->window, Qt::Key_Tab);
        QVERIFY(item(QStringLiteral("loginButton"))->hasActiveFocus());

        // The login button's press action submits (here: the empty form shows its messages).
        accessible(item(QStringLiteral("loginButton")))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(errorShown(QStringLiteral("usernameInput")));

        // The language button's press action switches the language; every text follows at once.
        accessible(item(QStringLiteral("languageButton")))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        const QString other = lang == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh");
        QVERIFY(waitUntil([&] {
            return Language::lang == other && textOf(QStringLiteral("languageButton")) == other.toUpper();
        }));
        QCOMPARE(accessible(item(QStringLiteral("loginButton")))->text(QAccessible::Name), kLogIn.in(other));
        QCOMPARE(accessible(field(QStringLiteral("usernameInput")))->text(QAccessible::Name),
                 kUsername.in(other));
        QCOMPARE(textOf(QStringLiteral("slogan")), kSlogan.in(other));
        QCOMPARE(textOf(QStringLiteral("usernameInputError")), kNoUsername.in(other));
        QCOMPARE(run(PreferenceStore::handle())->string(QStringLiteral("SPKey_LOCALE")), other);
    }

    // From the smallest window to a large one, in both languages, the page keeps its column inside
    // the window and the slogan lines on one line each, shrunk when they do not fit.
    void layoutFitsEveryWindowSize_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        // Only the height of 560 lies below the 600 from which the whole column has to show, so it
        // alone may need scrolling.
        for (const QSize size : {QSize(320, 560), QSize(360, 600), QSize(420, 760), QSize(1280, 900)}) {
            for (const char *lang : {"zh", "en"}) {
                QTest::addRow("%dx%d %s", size.width(), size.height(), lang)
                    << QString::fromLatin1(lang) << size;
            }
        }
    }
    void layoutFitsEveryWindowSize() {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        startClient(lang);
        view->window->resize(size);
        // The page follows the window's new size through events, so its width is waited for before
        // anything is measured.
        QVERIFY(waitUntil([&] { return qFuzzyCompare(page()->width(), size.width()); }));
        // Qt Quick settles layouts in its polish step; positions read before it could be those of
        // the old size.
        QVERIFY(QQuickTest::qWaitForPolish(view->window));
        const qreal width = size.width();
        for (const char *name : {"slogan", "subSlogan", "consentLine", "privacyLink"}) {
            QQuickItem *line = item(QLatin1String(name));
            // Mapping the whole rectangle takes in any scale on the item, so a line shrunk that
            // way is measured as it appears.
            const QRectF shown = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            // The margin is 20 on each side, with half a unit allowed for rounding.
            QVERIFY2(shown.left() >= 19.5 && shown.right() <= width - 19.5, name);
            // An invalid value means that the item has no such property; it is then checked for
            // its margins only.
            if (line->property("lineCount").isValid()) {
                QCOMPARE(line->property("lineCount").toInt(), 1);
            }
        }
        QQuickItem *button = item(QStringLiteral("loginButton"));
        // The button fills the column up to a limit of 380: widths of 320 and 360 give 280 and
        // 320, while 420 reaches 380 exactly and 1280 is held there.
        QCOMPARE(button->width(), std::min<qreal>(380, width - 40));
        QCOMPARE(button->height(), 50.0);
        // Only the left and right edges matter, so a height of 1 is enough. The button's width
        // stands for that of the column.
        const QRectF form =
            item(QStringLiteral("loginForm"))->mapRectToScene(QRectF(0, 0, button->width(), 1));
        QVERIFY(form.left() >= 19.5 && form.right() <= width - 19.5);
        QQuickItem *language = item(QStringLiteral("languageButton"));
        // This button is held only to the window's edge and not to the column's margin.
        QVERIFY(language->mapRectToScene(QRectF(0, 0, language->width(), language->height())).right() <=
                width);
        // From 600 high the whole column shows; a shorter window scrolls down to the version.
        QQuickItem *scroller = item(QStringLiteral("loginScroller"));
        // Positive when the content is taller than the visible part: a content of 620 in a height
        // of 560 would leave 60 to scroll.
        const qreal overflow = scroller->property("contentHeight").toReal() - scroller->height();
        QVERIFY(size.height() < 600 || overflow <= 0);
        // Negative overflow means that the page fits, and it then stays at the top. Otherwise this
        // scrolls to the very end, where the version line has to lie inside the window.
        scroller->setProperty("contentY", std::max<qreal>(0, overflow));
        QQuickItem *version = item(QStringLiteral("versionText"));
        QVERIFY(version->mapToScene(QPointF(0, version->height())).y() <= size.height());
    }
};

// Classes with Q_OBJECT are declared in this source file itself, so the moc output included below
// has to come after them.
QTEST_MAIN(TestLoginScreen)
#include "tst_loginScreen.moc"
