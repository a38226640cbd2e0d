// The account road: a log upload read back on the backend, a lost login (the backend revokes the
// session) back to the login screen, a password change and a sign-in with the new password; then
// no password nor token in any file, argv or console output of the three programs.

#include "roadSteps.h"
#include "secretScan.h"

#include <QJsonArray>
#include <QTest>

using namespace RoadSteps;

namespace {
const QString kNewPassword = QStringLiteral("Nw7pass2");
const QString kUserPath = QStringLiteral("/scenario/users/demo/demo");
} // namespace

class TestE2eAccount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void logUploadIsReadBackOnTheBackend();
    void lostLoginReturnsToTheLoginScreen();
    void changePasswordThenSignInWithTheNewOne();
    void secretsAppearNowhere();
    void cleanupTestCase() { m_stack.reset(); }

private:
    // Samples the command lines of the three programs and their children for the secrets known so far.
    void sampleCommandLines();
    QStringList secrets();

    std::unique_ptr<E2eStack> m_stack;
    QStringList m_leaks;
};

QStringList TestE2eAccount::secrets()
{
    QStringList found{demoPassword, kNewPassword};
    for (const QJsonValue &request : m_stack->backend().scenario("GET", "/scenario/requests").value("data").toArray()) {
        const QString token = request.toObject().value("token").toObject().value("value").toString();
        if (!token.isEmpty() && !found.contains(token)) {
            found << token;
        }
    }
    return found;
}

void TestE2eAccount::sampleCommandLines()
{
    m_leaks << SecretScan::inCommandLines(m_stack->processTree(), secrets());
}

void TestE2eAccount::initTestCase()
{
    m_stack = startedStack();
    QVERIFY(m_stack);
    QVERIFY(m_stack->signIn(demoUser, demoPassword, demoTenant));
    sampleCommandLines();
}

void TestE2eAccount::logUploadIsReadBackOnTheBackend()
{
    DriverClient &driver = m_stack->driver();
    QVERIFY(driver.waitAndClick("connectButton"));
    QVERIFY(waitForStatus(driver, "connected"));
    sampleCommandLines();

    QVERIFY(openMenuEntry(driver, "navLog"));
    QVERIFY(driver.waitForRoute("/log"));
    QVERIFY(DriverClient::waitUntil([&] { return driver.prop("logList", "count").toInt() > 0; }));
    QVERIFY(driver.waitAndClick("uploadLogButton"));
    QJsonObject upload;
    QVERIFY(DriverClient::waitUntil([&] {
        const QJsonArray uploads = m_stack->backend().scenario("GET", "/scenario/uploads").value("data").toArray();
        upload = uploads.isEmpty() ? QJsonObject() : uploads.last().toObject();
        return !uploads.isEmpty();
    }));
    // The client names the account by enterprise code and user name together.
    QCOMPARE(upload.value("username").toString(), demoTenant + demoUser);
    QVERIFY(!upload.value("account").isNull() && !upload.value("account").isUndefined());
    QCOMPARE(upload.value("osType").toString(), QString("linux"));
    QCOMPARE(upload.value("version").toString(), QString("24.1.1"));
    QVERIFY(upload.value("tokenSent").toBool());
    QVERIFY(upload.value("logStr").toString().contains("Content-->"));
    // The toast of the upload takes every press while it shows.
    QVERIFY(DriverClient::waitUntil([&] {
        driver.click("backButton");
        return driver.waitForRoute("/connect", 1000);
    }));
}

void TestE2eAccount::lostLoginReturnsToTheLoginScreen()
{
    DriverClient &driver = m_stack->driver();
    QCOMPARE(m_stack->backend().scenario("POST", kUserPath + "/revoke-sessions").value("code").toInt(-1), 0);
    // The tunnel goes down without the backend; the next connect asks it with the token and
    // learns that the login is lost.
    QVERIFY(DriverClient::waitUntil([&] {
        driver.click("connectButton");
        return driver.waitForRoute("/login", 3000);
    }, 20000));
    QVERIFY(m_stack->signIn(demoUser, demoPassword, demoTenant));
    sampleCommandLines();
}

void TestE2eAccount::changePasswordThenSignInWithTheNewOne()
{
    DriverClient &driver = m_stack->driver();
    QVERIFY(openMenuEntry(driver, "navChangePwd"));
    QVERIFY(driver.waitForRoute("/changePwd"));
    QVERIFY(m_stack->fill("oldPasswordField", demoPassword));
    QVERIFY(m_stack->fill("newPasswordField", kNewPassword));
    QVERIFY(m_stack->fill("repeatPasswordField", kNewPassword));
    sampleCommandLines();
    QVERIFY(driver.waitAndClick("changePwdButton"));
    QVERIFY(driver.waitForRoute("/login", 15000));
    QCOMPARE(m_stack->backend().scenario("GET", kUserPath).value("data").toObject().value("activeSessions").toInt(-1), 0);

    QVERIFY(m_stack->signIn(demoUser, kNewPassword, demoTenant));
    // Stopped the moment the connect screen shows, the client still keeps the new session: it
    // ends only once the sign-in's keychain and preference writes are done.
    QVERIFY(m_stack->stopClient());
    QVERIFY(m_stack->startClient());
    QVERIFY(m_stack->driver().waitForRoute("/connect", 20000));
    QCOMPARE(m_stack->driver().text("accountName"), demoUser);
    sampleCommandLines();
}

void TestE2eAccount::secretsAppearNowhere()
{
    // Restart once more, so that everything the client keeps has been written.
    QVERIFY(m_stack->startClient());
    QVERIFY(m_stack->driver().waitForRoute("/connect", 20000));
    sampleCommandLines();
    QVERIFY(m_stack->stopClient());

    const QStringList known = secrets();
    QVERIFY(known.size() >= 4); // both passwords and at least the two sessions' tokens
    QStringList leaks = m_leaks;
    for (const QString &dir : {m_stack->clientHome(), m_stack->hostDir(), m_stack->backendData()}) {
        leaks << SecretScan::inTree(dir, known);
    }
    leaks << SecretScan::inBytes("console output", m_stack->consoleOutput(), known);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QTEST_GUILESS_MAIN(TestE2eAccount)
#include "tst_e2eAccount.moc"
