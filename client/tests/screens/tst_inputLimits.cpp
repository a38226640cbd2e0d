#include "components/loadingOverlay.h"
#include "screenFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace TestSupport;
using namespace Screens9;

namespace {
const QString kLoginPath = kApi + QStringLiteral("/vpn-users/public/auth/login");

// The backend refuses longer texts in the sign-in and password-change bodies.
constexpr int kLimit = 256;

// A text whose characters show where each came from: `count` of them, cycling through the letter.
QString marked(QChar letter, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QChar(letter.unicode() + i % 3);
    }
    return text;
}
} // namespace

// The inputs of the login and change-password screens stop at the lengths the backend accepts,
// typed or pasted, and the longest accepted texts reach the backend's normal answer.
class TestInputLimits : public QObject {
    Q_OBJECT

    ClientFixture client;

    bool openScreen(const QString &screen) {
        if (!client.startClient(QStringLiteral("en"))) {
            return false;
        }
        if (screen == QLatin1String("/login")) {
            return client.route() == screen;
        }
        const std::optional<ClientFixture::Session> session =
            client.signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("demo1234"));
        if (session) {
            ClientFixture::useSession(*session);
        }
        return session && client.open(screen);
    }

    QQuickItem *field(const QString &input) const { return client.item(input + QStringLiteral("Field")); }

    // Puts the text into the focused input as the user would: key by key, or pasted at once.
    void enter(const QString &how, const QString &text) {
        if (how == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keySequence(client.view->window, QKeySequence::Paste);
            return;
        }
        client.typeKeys(text);
    }

private slots:
    void initTestCase() { QVERIFY(client.startBackend()); }
    void cleanupTestCase() { client.backend.reset(); }
    void init() {
        client.resetBackend();
        QVERIFY(client.scenario("DELETE", QStringLiteral("/scenario/requests")));
    }
    void cleanup() { client.stopClient(); }

    void inputsStopAtTheLimit_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("before"); // what the input holds first
        QTest::addColumn<int>("cursor");     // where the new text goes in
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("added"); // how many characters come
        QTest::addColumn<int>("kept");  // how many of them the input keeps, from the first

        const QString login = QStringLiteral("/login");
        const QString changePwd = QStringLiteral("/changePwd");
        QTest::newRow("user name: typed one beyond") << login << "usernameInput"
                                                     << "" << 0 << "type" << 257 << 256;
        QTest::newRow("user name: typed exactly to it") << login << "usernameInput"
                                                        << "" << 0 << "type" << 256 << 256;
        QTest::newRow("user name: pasted beyond") << login << "usernameInput"
                                                  << "" << 0 << "paste" << 300 << 256;
        QTest::newRow("user name: pasted between kept texts") << login << "usernameInput"
                                                              << "abcd" << 2 << "paste" << 300 << 252;
        QTest::newRow("user name: typed at the limit")
            << login << "usernameInput" << marked(u'x', 256) << 100 << "type" << 3 << 0;
        QTest::newRow("password: pasted beyond") << login << "passwordInput"
                                                 << "" << 0 << "paste" << 300 << 256;
        QTest::newRow("password: typed one beyond") << login << "passwordInput"
                                                    << "" << 0 << "type" << 257 << 256;
        QTest::newRow("enterprise code: pasted after a text") << login << "tenantCodeInput"
                                                              << "acme" << 4 << "paste" << 300 << 252;
        QTest::newRow("enterprise code: typed one beyond") << login << "tenantCodeInput"
                                                           << "" << 0 << "type" << 257 << 256;
        QTest::newRow("old password: pasted beyond") << changePwd << "oldPassword"
                                                     << "" << 0 << "paste" << 300 << 256;
        QTest::newRow("new password: typed one beyond") << changePwd << "newPassword"
                                                        << "" << 0 << "type" << 257 << 256;
        QTest::newRow("repeat: pasted between kept texts") << changePwd << "repeatPassword"
                                                           << "ab" << 1 << "paste" << 300 << 254;
    }
    void inputsStopAtTheLimit() {
        QFETCH(QString, screen);
        QFETCH(QString, input);
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(QString, how);
        QFETCH(int, added);
        QFETCH(int, kept);

        QVERIFY(openScreen(screen));
        QQuickItem *target = field(input);
        QVERIFY(target);
        QVERIFY(client.type(target, before));
        target->setProperty("cursorPosition", cursor);
        const QString text = marked(u'A', added);
        enter(how, text);

        const QString expected = before.left(cursor) + text.left(kept) + before.mid(cursor);
        QCOMPARE(target->property("text").toString(), expected);
        QCOMPARE(int(expected.size()), std::min(kLimit, int(before.size()) + added));
        // What the form sends is what the input shows.
        const QObject *controller = client.item(input)->property("controller").value<QObject *>();
        QCOMPARE(controller->property("text").toString(), expected);
    }

    // The longest texts the inputs take are answered by the backend as any other: a wrong account
    // or a wrong old password, not a refused request.
    void longestTextsReachTheNormalAnswer_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("member"); // of the sent body, at the limit
        QTest::addColumn<QString>("toast");

        QTest::newRow("sign-in") << "/login"
                                 << QStringList{"usernameInput", "passwordInput", "tenantCodeInput"}
                                 << "loginButton" << kLoginPath << "username"
                                 << "Incorrect username, password or enterprise code";
        QTest::newRow("password change") << "/changePwd" << QStringList{"oldPassword"} << "changePwdButton"
                                         << kChangePwdPath << "oldPassword"
                                         << "The original password is wrong";
    }
    void longestTextsReachTheNormalAnswer() {
        QFETCH(QString, screen);
        QFETCH(QStringList, inputs);
        QFETCH(QString, button);
        QFETCH(QString, path);
        QFETCH(QString, member);
        QFETCH(QString, toast);

        QVERIFY(openScreen(screen));
        if (screen == QLatin1String("/changePwd")) { // a valid new password, so that the form is sent
            QVERIFY(client.type(field(QStringLiteral("newPassword")), QStringLiteral("abc123")));
            QVERIFY(client.type(field(QStringLiteral("repeatPassword")), QStringLiteral("abc123")));
        }
        for (const QString &input : inputs) {
            QVERIFY(client.type(field(input), QString()));
            enter(QStringLiteral("paste"), marked(u'a', 2 * kLimit));
            QCOMPARE(field(input)->property("text").toString().size(), kLimit);
        }
        ErrorToasts toasts;
        QVERIFY(client.click(client.item(button)));
        QVERIFY(waitUntil([&] { return !toasts.texts.isEmpty(); }));
        QCOMPARE(toasts.texts, QStringList{toast});
        const QList<QJsonObject> sent = client.sentBodies(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value(member).toString(), marked(u'a', kLimit));
    }
};

QTEST_MAIN(TestInputLimits)
#include "tst_inputLimits.moc"
