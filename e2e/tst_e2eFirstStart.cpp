// A client's first start: the update dialog of each kind the backend's version policy asks for,
// and the language switch seen on every screen.

#include "roadSteps.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace RoadSteps;

namespace {
const QString kCheckPath = QStringLiteral("/proxy/quillora/api/app-ver-settings/public/check/v1");

// How often the client's log, as its preference files keep it, names the version check. The
// client writes an answer's entry on a later turn than it handles that answer.
qsizetype loggedVersionChecks(const QString &clientHome)
{
    qsizetype count = 0;
    QDirIterator files(clientHome + QStringLiteral("/.config"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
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
    void initTestCase();
    void updateDialog_data();
    void updateDialog();
    void languageSwitchReachesEveryScreen();
    void cleanupTestCase() { m_stack.reset(); }

private:
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eFirstStart::initTestCase()
{
    m_stack = startedStack();
    QVERIFY(m_stack);
}

void TestE2eFirstStart::updateDialog_data()
{
    QTest::addColumn<QJsonObject>("policy");
    QTest::addColumn<QString>("kind");
    const QJsonObject notes{{"content", "新版本说明"}, {"contentEn", "release notes"},
                            {"fileUrl", "https://downloads.invalid/orbisgate"}};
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

void TestE2eFirstStart::updateDialog()
{
    QFETCH(QJsonObject, policy);
    QFETCH(QString, kind);
    QCOMPARE(m_stack->backend().scenario("POST", "/scenario/version-policy/linux", policy).value("code").toInt(-1), 0);
    QCOMPARE(m_stack->backend().scenario("DELETE", "/scenario/requests").value("code").toInt(-1), 0);
    const qsizetype checksBefore = loggedVersionChecks(m_stack->clientHome());
    QVERIFY(m_stack->startClient());
    DriverClient &driver = m_stack->driver();
    QVERIFY(driver.waitForRoute("/login", 20000));
    QVERIFY(DriverClient::waitUntil([&] { return !m_stack->backend().requests(kCheckPath).isEmpty(); }));

    if (kind == "none") {
        QVERIFY(DriverClient::waitUntil([&] { return loggedVersionChecks(m_stack->clientHome()) > checksBefore; }));
        QVERIFY(!driver.visible("updateModal"));
        QCOMPARE(driver.clickTaker("languageButton"), QString("languageButton")); // nothing covers the screen
        QVERIFY(DriverClient::waitUntil([&] { return driver.text("languageButton") == "EN"; }));
        QVERIFY(driver.waitAndClick("languageButton"));
        QVERIFY(DriverClient::waitUntil([&] { return driver.text("languageButton") == "ZH"; }));
        return;
    }
    QVERIFY(DriverClient::waitUntil([&] { return driver.visible("updateModal"); }));
    QCOMPARE(driver.text("updateModalNotes"), QString("新版本说明"));
    QVERIFY(driver.text("updateModalVersion").contains(policy.value("lastVersion").toString()));
    QVERIFY(driver.visible("updateModalButton"));
    if (kind == "forced") {
        QVERIFY(!driver.visible("updateModalClose"));
        // The barrier keeps the screen underneath from being used.
        QVERIFY(DriverClient::waitUntil([&] { return driver.prop("updateModal", "opened").toBool(); }));
        const QString taker = driver.clickTaker("languageButton");
        QVERIFY2(!taker.isEmpty() && taker != "languageButton", qPrintable(taker));
        QVERIFY(driver.visible("updateModal"));
        QCOMPARE(driver.text("languageButton"), QString("ZH"));
    } else {
        QVERIFY(DriverClient::waitUntil([&] { return driver.visible("updateModalClose"); }));
        // The dialog scales in from nothing: its button is where it shows once the entrance is over.
        QVERIFY(DriverClient::waitUntil([&] { return driver.prop("updateModal", "opened").toBool(); }));
        QVERIFY(driver.click("updateModalClose"));
        QVERIFY(DriverClient::waitUntil([&] { return !driver.visible("updateModal"); }));
    }
}

void TestE2eFirstStart::languageSwitchReachesEveryScreen()
{
    QCOMPARE(m_stack->backend().scenario("POST", "/scenario/version-policy/linux",
                                         {{"minimumVersion", "24.0.0"}, {"lastVersion", "24.1.1"}})
                 .value("code")
                 .toInt(-1),
             0);
    QVERIFY(m_stack->startClient());
    DriverClient &driver = m_stack->driver();
    QVERIFY(driver.waitForRoute("/login", 20000));
    QCOMPARE(driver.text("slogan"), QString("面向未来的网络"));
    QVERIFY(driver.click("languageButton"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("slogan") == "NetworkForFuture"; }));
    QCOMPARE(driver.text("loginButton"), QString("Log in"));

    QVERIFY(m_stack->signIn(demoUser, demoPassword, demoTenant));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("statusLabel") == "Disconnected"; }));
    QCOMPARE(driver.text("connectButton"), QString("Connect"));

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
    QVERIFY(m_stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", 20000));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("statusLabel") == "Disconnected"; }));

    QVERIFY(openMenuEntry(driver, "navSignOut"));
    QVERIFY(driver.waitForRoute("/login"));
    QCOMPARE(driver.text("loginButton"), QString("Log in"));
    QVERIFY(driver.click("languageButton"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.text("loginButton") == "登录"; }));
}

QTEST_GUILESS_MAIN(TestE2eFirstStart)
#include "tst_e2eFirstStart.moc"
