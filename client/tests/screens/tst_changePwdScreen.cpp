#include "Screens/ChangePwd/index.h"
#include "model/Info.h"
#include "model/Language.h"
#include "screenFixture.h"

#include "components/credentialStore.h"
#include "components/durations.h"

#include <QAccessible>
#include <QTest>
#include <QTimer>

using namespace TestSupport;
using namespace Screens9;

namespace {
const QString kTenant = QStringLiteral("acme");
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("old-pass 1");

QString inLanguage(const QString &lang, const char *zh, const char *en) {
    return QString::fromUtf8(lang == QLatin1String("zh") ? zh : en);
}
} // namespace

// The change-password screen in the real root view, changing a real account's password on the dev
// backend: the form's rules, the reply codes, and the sign-out after a change.
class TestChangePwdScreen : public QObject {
    Q_OBJECT

    ClientFixture client;
    // The account's session, made once; a successful change ends it and the next test makes another.
    std::optional<ClientFixture::Session> session;
    // Password hashing on the backend is slow by design: waits that include a change get longer.
    static constexpr std::chrono::seconds kChangeTime{20};

    QQuickItem *field(const char *input) const {
        return client.item(QLatin1String(input) + QStringLiteral("Field"));
    }
    QQuickItem *message(const char *input) const {
        return client.item(QLatin1String(input) + QStringLiteral("Error"));
    }
    QString shownMessage(const char *input) const {
        QQuickItem *label = message(input);
        return label && label->isVisible() ? label->property("text").toString() : QString();
    }
    QQuickItem *button() const { return client.item(QStringLiteral("changePwdButton")); }
    ChangePwdScreenState *state() const { return client.page()->findChild<ChangePwdScreenState *>(); }

    // A client signed in to the test account, with the change-password screen open over the first page.
    bool openSignedIn(const QString &lang) {
        return startSignedIn(lang) && client.open(QStringLiteral("/changePwd"));
    }

    // A started client holding the account's session (made afresh when a change has ended it).
    bool startSignedIn(const QString &lang) {
        if (!client.startClient(lang)) {
            return false;
        }
        if (!session) {
            if (!client.createUser(kTenant, kUser, kPassword)) { // back to the first password
                return false;
            }
            session = client.signIn(kTenant, kUser, kPassword);
        }
        if (session) {
            ClientFixture::useSession(*session);
        }
        return session.has_value();
    }

    bool fill(const QString &oldPassword, const QString &newPassword, const QString &repeat) {
        return client.type(field("oldPassword"), oldPassword) &&
               client.type(field("newPassword"), newPassword) && client.type(field("repeatPassword"), repeat);
    }

    int changeRequests() { return int(client.backend->requests(kChangePwdPath).size()); }

    // Waits twice the sign-out delay from now, on a precise timer: a sign-out that the answer
    // handled before had planned would have run by then.
    static bool signOutDelayPassedSinceTheAnswer() {
        bool passed = false;
        QTimer::singleShot(2 * Durations::scaled(Durations::signOutAfterPasswordChange), Qt::PreciseTimer,
                           [&passed] { passed = true; });
        return waitUntil([&] { return passed; });
    }

private slots:
    void initTestCase() {
        QVERIFY(client.startBackend());
        QVERIFY(client.createUser(kTenant, kUser, kPassword));
    }
    void cleanupTestCase() { client.backend.reset(); }
    void init() {
        QVERIFY(client.scenario("DELETE", QStringLiteral("/scenario/faults")));
        QVERIFY(client.scenario("DELETE", QStringLiteral("/scenario/requests")));
    }
    void cleanup() {
        client.stopClient();
        if (QTest::currentTestFailed()) {
            session.reset();
        }
    }

    void rules_data() {
        QTest::addColumn<QString>("input"); // which rule
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("newPassword"); // what the new-password input holds (repeat rule)
        QTest::addColumn<QString>("message");

        const QString empty = QStringLiteral("请输入密码");
        const QString form = QStringLiteral("格式为数字或字母6到8位");
        const QString mismatch = QStringLiteral("密码不一致");
        QTest::newRow("old: empty") << "old"
                                    << ""
                                    << "" << empty;
        QTest::newRow("old: blanks only") << "old"
                                          << " \t "
                                          << "" << empty;
        QTest::newRow("old: one character") << "old"
                                            << "x"
                                            << ""
                                            << "";
        QTest::newRow("old: anything not blank") << "old"
                                                 << " 旧 密码_!? "
                                                 << ""
                                                 << "";
        QTest::newRow("new: empty") << "new"
                                    << ""
                                    << "" << empty;
        QTest::newRow("new: spaces only") << "new"
                                          << "       "
                                          << "" << empty;
        QTest::newRow("new: five") << "new"
                                   << "abc12"
                                   << "" << form;
        QTest::newRow("new: nine") << "new"
                                   << "abcd12345"
                                   << "" << form;
        QTest::newRow("new: six") << "new"
                                  << "abc123"
                                  << ""
                                  << "";
        QTest::newRow("new: seven") << "new"
                                    << "ABCdef7"
                                    << ""
                                    << "";
        QTest::newRow("new: eight") << "new"
                                    << "12345678"
                                    << ""
                                    << "";
        QTest::newRow("new: inner space") << "new"
                                          << "abc 123"
                                          << "" << form;
        QTest::newRow("new: underscore") << "new"
                                         << "abc_123"
                                         << "" << form;
        QTest::newRow("new: letter outside ASCII") << "new"
                                                   << "abcdé12"
                                                   << "" << form;
        QTest::newRow("new: full-width digit") << "new"
                                               << "abc１２３"
                                               << "" << form;
        QTest::newRow("new: leading space") << "new"
                                            << " abc123"
                                            << "" << form;
        QTest::newRow("new: trailing space") << "new"
                                             << "abc123 "
                                             << "" << form;
        QTest::newRow("new: trailing line feed") << "new"
                                                 << "abc123\n"
                                                 << "" << form;
        QTest::newRow("repeat: empty") << "repeat"
                                       << ""
                                       << "abc123" << empty;
        QTest::newRow("repeat: blanks") << "repeat"
                                        << "   "
                                        << "   " << empty;
        QTest::newRow("repeat: equal") << "repeat"
                                       << "abc123"
                                       << "abc123"
                                       << "";
        QTest::newRow("repeat: differs by case") << "repeat"
                                                 << "ABC123"
                                                 << "abc123" << mismatch;
        QTest::newRow("repeat: differs by a space") << "repeat"
                                                    << "abc123 "
                                                    << "abc123" << mismatch;
    }
    void rules() {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(QString, newPassword);
        QFETCH(QString, message);
        ChangePwdScreenState state;
        state.newPassword = newPassword;
        if (input == QLatin1String("old")) {
            QCOMPARE(ChangePwdScreenState::oldPasswordRule(text), message);
        } else if (input == QLatin1String("new")) {
            QCOMPARE(ChangePwdScreenState::newPasswordRule(text), message);
        } else {
            QCOMPARE(state.repeatPasswordRule(text), message);
        }
    }

    // Nothing is checked while typing; a press shows the message of every failing input at once,
    // in the language in force, sends nothing, and the messages stay until the next press.
    void failingFormShowsEveryMessageAndSendsNothing_data() { addLanguageRows(); }
    void failingFormShowsEveryMessageAndSendsNothing() {
        QFETCH(QString, lang);
        QVERIFY(openSignedIn(lang));
        QVERIFY(fill(QStringLiteral("   "), QStringLiteral("abc12"), QStringLiteral("abc")));
        QCOMPARE(shownMessage("oldPassword"), QString());
        QCOMPARE(shownMessage("newPassword"), QString());
        QCOMPARE(shownMessage("repeatPassword"), QString());

        QVERIFY(client.click(button()));
        QCOMPARE(shownMessage("oldPassword"), inLanguage(lang, "请输入密码", "Please input Password"));
        QCOMPARE(shownMessage("newPassword"),
                 inLanguage(lang, "格式为数字或字母6到8位", "Format as numbers or letters 6 to 8 digits"));
        QCOMPARE(shownMessage("repeatPassword"), inLanguage(lang, "密码不一致", "Password does not match"));
        QVERIFY(!state()->buttonController->busy());

        // Typing a valid old password does not clear its message: only the next press does.
        QVERIFY(client.type(field("oldPassword"), kPassword));
        QVERIFY(!shownMessage("oldPassword").isEmpty());
        QVERIFY(client.type(field("newPassword"), QStringLiteral("      ")));
        QVERIFY(client.click(button()));
        QCOMPARE(shownMessage("oldPassword"), QString());
        QCOMPARE(shownMessage("newPassword"), inLanguage(lang, "请输入密码", "Please input Password"));
        QCOMPARE(shownMessage("repeatPassword"), inLanguage(lang, "密码不一致", "Password does not match"));

        // The inputs are named after their labels for screen readers.
        QCOMPARE(QAccessible::queryAccessibleInterface(field("repeatPassword"))->text(QAccessible::Name),
                 inLanguage(lang, "重复密码", "Repeat password"));
        QVERIFY(answerOfLaterRequest());
        QCOMPARE(changeRequests(), 0);
        QCOMPARE(client.route(), QStringLiteral("/changePwd"));
    }

    // Each reply other than success shows one error toast in the language in force; the screen,
    // its inputs and the session stay, and the button is idle again.
    void failedChangeShowsItsMessage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        struct Row {
            const char *name;
            QString oldPassword;
            QJsonObject fault;
            const char *zh;
            const char *en;
        };
        const QList<Row> rows = {
            {"1600012 wrong old password",
             QStringLiteral("not-it"),
             {},
             "原密码错误",
             "The original password is wrong"},
            {"other code with msg",
             kPassword,
             {{"code", 1600099}, {"msg", "密码已被锁定 Locked"}},
             "密码已被锁定 Locked",
             "密码已被锁定 Locked"},
            {"other code, empty msg",
             kPassword,
             {{"code", 1600099}, {"msg", ""}},
             "未知错误",
             "Unknown mistake"},
            {"other code, no msg",
             kPassword,
             {{"body", R"({"code":1600099,"data":null})"}},
             "未知错误",
             "Unknown mistake"},
            {"other code, msg not a text",
             kPassword,
             {{"body", R"({"code":1600099,"msg":7,"data":null})"}},
             "未知错误",
             "Unknown mistake"},
            {"success code sent as a text",
             kPassword,
             {{"body", R"({"code":"0","msg":"","data":null})"}},
             "未知错误",
             "Unknown mistake"},
        };
        for (const Row &row : rows) {
            for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
                QTest::addRow("%s, %s", row.name, qPrintable(lang))
                    << lang << row.oldPassword << row.fault
                    << QString::fromUtf8(lang == QLatin1String("zh") ? row.zh : row.en);
            }
        }
    }
    void failedChangeShowsItsMessage() {
        QFETCH(QString, lang);
        QFETCH(QString, oldPassword);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        if (!fault.isEmpty()) {
            QVERIFY(client.addFault(kChangePwdPath, fault));
        }
        QVERIFY(openSignedIn(lang));
        const QString token = InfoModel::token;
        OverlayRecorder overlay;
        QVERIFY(fill(oldPassword, QStringLiteral("New1234"), QStringLiteral("New1234")));
        // The button works through the accessibility interface as it does by a click.
        QVERIFY(client.pressAccessibly(button()));
        QVERIFY(state()->buttonController->busy());
        QVERIFY(waitUntil([&] { return !overlay.shown.isEmpty(); }, kChangeTime));
        QVERIFY(!state()->buttonController->busy());
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Error), QStringList{message});
        QCOMPARE(overlay.shown.size(), 1); // no spinner: the request runs without the loading overlay

        QVERIFY(waitForTaskEnd("changePwd"));
        QVERIFY(signOutDelayPassedSinceTheAnswer());
        QCOMPARE(client.route(), QStringLiteral("/changePwd"));
        QCOMPARE(InfoModel::token, token);
        QCOMPARE(field("oldPassword")->property("text").toString(), oldPassword);
        QCOMPARE(field("repeatPassword")->property("text").toString(), QStringLiteral("New1234"));
        QCOMPARE(changeRequests(), 1);
    }

    // Success: the passwords go out as typed with the session token; the success toast comes
    // first, and one second later the session ends and the login screen is the only page.
    void successSignsOutAfterOneSecond_data() { addLanguageRows(); }
    void successSignsOutAfterOneSecond() {
        QFETCH(QString, lang);
        QVERIFY(openSignedIn(lang));
        QVERIFY(client.open(QStringLiteral("/log"))); // a page beneath that must go as well
        QVERIFY(client.open(QStringLiteral("/changePwd")));
        const QString token = InfoModel::token;
        OverlayRecorder overlay;
        QString tokenAtToast = QStringLiteral("<no toast>");
        QString routeAtToast;
        overlay.onShown = [&](const Toast &) {
            tokenAtToast = InfoModel::token;
            routeAtToast = client.route();
        };
        QVERIFY(fill(kPassword, QStringLiteral("Abc12345"), QStringLiteral("Abc12345")));
        QVERIFY(client.click(button()));

        session.reset(); // the change ends every session of the account
        QVERIFY(
            waitUntil([&] { return client.route() == QLatin1String("/login") && client.view->depth() == 1; },
                      kChangeTime));
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Success),
                 QStringList{inLanguage(lang, "修改成功,请重新登录",
                                        "The modification is successful, please log in again")});
        QCOMPARE(tokenAtToast, token);
        QCOMPARE(routeAtToast, QStringLiteral("/changePwd"));
        QVERIFY(InfoModel::token.isEmpty());
        // The login screen it leads to is filled with the password that now works, and a later
        // start reads that one from the keychain.
        QCOMPARE(client.item(QStringLiteral("passwordInputField"))->property("text").toString(),
                 QStringLiteral("Abc12345"));
        QVERIFY(waitUntil([] {
            return run(CredentialStore::read(QStringLiteral("SPKey_PASSWORD"))) ==
                   std::optional<QString>(QStringLiteral("Abc12345"));
        }));

        const QList<QJsonObject> sent = client.sentBodies(kChangePwdPath);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first(), (QJsonObject{{"newPassword", "Abc12345"}, {"oldPassword", kPassword}}));
        const QJsonObject request = client.backend->requests(kChangePwdPath).first().toObject();
        QCOMPARE(request.value(QStringLiteral("token")).toObject().value(QStringLiteral("value")).toString(),
                 token);
        // The backend took the new password.
        QVERIFY(client.signIn(kTenant, kUser, QStringLiteral("Abc12345")));
    }

    // Leaving with the back arrow while the change is under way does not stop the sign-out.
    void signOutHappensAfterLeavingTheScreen() {
        QVERIFY(client.addFault(kChangePwdPath, {{"delayMs", 300}}));
        QVERIFY(openSignedIn(QStringLiteral("zh")));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(client.open(QStringLiteral("/changePwd")));
        OverlayRecorder overlay;
        QVERIFY(fill(kPassword, QStringLiteral("abc123"), QStringLiteral("abc123")));
        QVERIFY(client.click(button()));
        session.reset();
        QVERIFY(client.click(client.item(QStringLiteral("backButton"))));
        QVERIFY(waitUntil([&] { return client.route() == QLatin1String("/log"); }));

        QVERIFY(
            waitUntil([&] { return client.route() == QLatin1String("/login") && client.view->depth() == 1; },
                      kChangeTime));
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Success),
                 QStringList{QStringLiteral("修改成功,请重新登录")});
        QVERIFY(InfoModel::token.isEmpty());
    }

    // The back arrow before any press sends nothing and keeps the session; the screen opens again
    // with empty inputs.
    void backArrowLeavesWithoutSending() {
        // Over another pushed page: going back to the login screen would end the session by itself.
        QVERIFY(startSignedIn(QStringLiteral("en")));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(client.open(QStringLiteral("/changePwd")));
        const QString token = InfoModel::token;
        QVERIFY(fill(kPassword, QStringLiteral("abc123"), QStringLiteral("abc123")));
        QQuickItem *back = client.item(QStringLiteral("backButton"));
        QCOMPARE(QAccessible::queryAccessibleInterface(back)->text(QAccessible::Name),
                 QStringLiteral("Back"));
        QVERIFY(client.pressAccessibly(back));
        QVERIFY(waitUntil([&] { return client.route() == QLatin1String("/log"); }));
        QCOMPARE(InfoModel::token, token);

        QVERIFY(client.open(QStringLiteral("/changePwd")));
        for (const char *input : {"oldPassword", "newPassword", "repeatPassword"}) {
            QCOMPARE(field(input)->property("text").toString(), QString());
        }
        QCOMPARE(state()->oldPassword, QString());
        QCOMPARE(changeRequests(), 0);
    }

    // A language switch re-renders the texts of the open screen, its messages included.
    void languageSwitchRerendersTheScreen() {
        QVERIFY(openSignedIn(QStringLiteral("zh")));
        QVERIFY(client.click(button()));
        QCOMPARE(shownMessage("oldPassword"), QStringLiteral("请输入密码"));
        run(client.view->state->languageModel()->switchLocale());
        QCOMPARE(client.item(QStringLiteral("changePwdTitle"))->property("text").toString(),
                 QStringLiteral("Change password"));
        QCOMPARE(button()->property("text").toString(), QStringLiteral("Change"));
        QCOMPARE(shownMessage("oldPassword"), QStringLiteral("Please input Password"));
        QCOMPARE(client.route(), QStringLiteral("/changePwd"));
    }
};

QTEST_MAIN(TestChangePwdScreen)
#include "tst_changePwdScreen.moc"
