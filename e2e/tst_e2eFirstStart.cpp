// A client's first start: the update dialog of each kind the backend's version policy asks for,
// and the language switch seen on every screen. Each test starts a client that never ran.

#include "roadSteps.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace RoadSteps;
using E2eLimits::kStartLimitMs;

namespace {
// The tail of this path, from "app-ver-settings" on, is also what loggedVersionChecks searches
// for, so the two literals have to change together.
const QString kCheckPath = QStringLiteral("/proxy/quillora/api/app-ver-settings/public/check/v1");

// How often the client's log, as its preference files keep it, names the version check. The
// client writes an answer's entry on a later turn than it handles that answer.
qsizetype loggedVersionChecks(const QString &clientHome) {
    qsizetype count = 0;
    // If the folder does not exist, the iterator yields nothing and the count stays 0, which is
    // the baseline updateDialog takes before the client's first start.
    QDirIterator files(clientHome + QStringLiteral("/.config"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened adds nothing, so a caller sees it as no entry yet and keeps
        // polling.
        if (file.open(QIODevice::ReadOnly)) {
            count += file.readAll().count(QByteArrayLiteral("app-ver-settings/public/check/v1"));
        }
    }
    return count;
}
} // namespace

class TestE2eFirstStart : public QObject {
    Q_OBJECT
private slots:
    void updateDialog_data();
    void updateDialog();
    void languageSwitchReachesEveryScreen();
};

// The rows fit only a client whose version is at least 24.0.0 and below 24.2.0; the last row's
// name puts it at 24.1.1. A client version outside that range turns a row into a different kind.
void TestE2eFirstStart::updateDialog_data() {
    QTest::addColumn<QJsonObject>("policy");
    QTest::addColumn<QString>("kind");
    const QJsonObject notes{{"content", "新版本说明"},
                            {"contentEn", "release notes"},
                            {"fileUrl", "https://downloads.invalid/orbisgate"}};
    // Each policy is its own copy of the notes, so the inserts below do not reach the other rows.
    QJsonObject forced = notes, optional = notes, current = notes;
    forced.insert("minimumVersion", "25.0.0");
    forced.insert("lastVersion", "25.0.0");
    optional.insert("minimumVersion", "24.0.0");
    optional.insert("lastVersion", "24.2.0");
    current.insert("minimumVersion", "24.0.0");
    current.insert("lastVersion", "24.1.1");
    QTest::newRow("forced: this version is below the minimum") << forced << "forced";
    QTest::newRow("optional: a newer version exists") << optional << "optional";
    QTest::newRow("none: this is the last version") << current << "none";
}

// The policy is set before the client starts, because the client asks for it while starting.
void TestE2eFirstStart::updateDialog() {
    QFETCH(QJsonObject, policy);
    QFETCH(QString, kind);
    const std::unique_ptr<E2eStack> stack = backendAndHost();
    QVERIFY(stack);
    // A reply without a numeric code reads as -1, so it cannot pass for the success code 0.
    QCOMPARE(
        stack->backend().scenario("POST", "/scenario/version-policy/linux", policy).value("code").toInt(-1),
        0);
    // With nothing logged before the start, a count above 0 later on can only come from this
    // client's check.
    QCOMPARE(loggedVersionChecks(stack->clientHome()), 0);
    QVERIFY(stack->startClient());
    DriverClient &driver = stack->driver();
    QVERIFY(driver.waitForRoute("/login", kStartLimitMs));
    // This shows only that the request reached the backend; the client may not have handled the
    // answer yet.
    QVERIFY(DriverClient::waitUntil([&] { return !stack->backend().requests(kCheckPath).isEmpty(); }));

    if (kind == "none") {
        // The log entry is written after the answer was handled. Without this wait the next check
        // could pass merely because the dialog had not come up yet.
        QVERIFY(DriverClient::waitUntil([&] { return loggedVersionChecks(stack->clientHome()) > 0; }));
        QVERIFY(!driver.visible("updateModal"));
        // clickTaker also delivers the click: the label turns to "EN" below with no other click in
        // between, and the second click turns it back to "ZH".
        QCOMPARE(driver.clickTaker("languageButton"), QString("languageButton")); // nothing covers the screen
        QVERIFY(DriverClient::waitUntil([&] { return driver.text("languageButton") == "EN"; }));
        QVERIFY(driver.waitAndClick("languageButton"));
        QVERIFY(DriverClient::waitUntil([&] { return driver.text("languageButton") == "ZH"; }));
        return;
    }
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("updateModal"); }));
    // The client starts in Chinese, so the dialog must show "content" and not "contentEn".
    QCOMPARE(driver.text("updateModalNotes"), QString("新版本说明"));
    QVERIFY(driver.text("updateModalVersion").contains(policy.value("lastVersion").toString()));
    QVERIFY(driver.visible("updateModalButton"));
    if (kind == "forced") {
        QVERIFY(!driver.visible("updateModalClose"));
        // The barrier keeps the screen underneath from being used.
        QVERIFY(DriverClient::waitUntil([&] { return driver.prop("updateModal", "opened").toBool(); }));
        // An empty name would mean that no item was found to take the click, which would not prove
        // that the dialog blocks it.
        const QString taker = driver.clickTaker("languageButton");
        QVERIFY2(!taker.isEmpty() && taker != "languageButton", qPrintable(taker));
        QVERIFY(driver.visible("updateModal"));
        // The label still reads "ZH", so the click did not switch the language through the
        // barrier.
        QCOMPARE(driver.text("languageButton"), QString("ZH"));
    } else {
        QVERIFY(DriverClient::waitUntil([&] { return driver.visible("updateModalClose"); }));
        // The dialog scales in from nothing: its button is where it shows once the entrance is over.
        QVERIFY(DriverClient::waitUntil([&] { return driver.prop("updateModal", "opened").toBool(); }));
        QVERIFY(driver.click("updateModalClose"));
        QVERIFY(DriverClient::waitUntil([&] { return !driver.visible("updateModal"); }));
    }
}

void TestE2eFirstStart::languageSwitchReachesEveryScreen() {
    const std::unique_ptr<E2eStack> stack = backendAndHost();
    QVERIFY(stack);
    // With 24.1.1 as the last version, as in the "none" row above, no update dialog covers the
    // screens this test clicks through.
    QCOMPARE(stack->backend()
                 .scenario("POST", "/scenario/version-policy/linux",
                           {{"minimumVersion", "24.0.0"}, {"lastVersion", "24.1.1"}})
                 .value("code")
                 .toInt(-1),
             0);
    QVERIFY(stack->startClient());
    DriverClient &driver = stack->driver();
    QVERIFY(driver.waitForRoute("/login", kStartLimitMs));
    QCOMPARE(driver.text("slogan"), QString("面向未来的网络"));
    QVERIFY(driver.click("languageButton"));
    // Only the first text is polled for; once the slogan has changed, the switch has happened and
    // the button's text is compared at once.
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("slogan") == "NetworkForFuture"; }));
    QCOMPARE(driver.text("loginButton"), QString("Log in"));

    QVERIFY(stack->signIn(demoUser, demoPassword, demoTenant));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("statusLabel") == "Disconnected"; }));
    QCOMPARE(driver.text("connectButton"), QString("Connect"));

    // Each visited screen is left by its back button, and the wait for "/connect" ensures that the
    // next menu entry is opened from the connect screen.
    QVERIFY(openMenuEntry(driver, "navChangePwd"));
    QVERIFY(driver.waitForRoute("/changePwd"));
    QCOMPARE(driver.text("changePwdTitle"), QString("Change password"));
    QVERIFY(driver.waitAndClick("backButton"));
    QVERIFY(driver.waitForRoute("/connect"));

    QVERIFY(openMenuEntry(driver, "navLog"));
    QVERIFY(driver.waitForRoute("/log"));
    QCOMPARE(driver.text("uploadLogCaption"), QString("Report Log"));
    QVERIFY(driver.waitAndClick("backButton"));
    QVERIFY(driver.waitForRoute("/connect"));

    // The choice outlives the process.
    QVERIFY(stack->stopClient());
    // The restart uses the same stack, so the client finds its earlier preferences. It must come
    // up on "/connect" without a new sign-in, and in English.
    QVERIFY(stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", kStartLimitMs));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("statusLabel") == "Disconnected"; }));

    // Signing out drops the session but not the language: the login screen must still be English
    // before the last click switches it back to Chinese.
    QVERIFY(openMenuEntry(driver, "navSignOut"));
    QVERIFY(driver.waitForRoute("/login"));
    QCOMPARE(driver.text("loginButton"), QString("Log in"));
    QVERIFY(driver.click("languageButton"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("loginButton") == "登录"; }));
}

// The test process runs without a GUI application of its own; the screens belong to the client
// process, which it reaches through the driver.
QTEST_GUILESS_MAIN(TestE2eFirstStart)
#include "tst_e2eFirstStart.moc"
