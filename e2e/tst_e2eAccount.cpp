// The account road: a log upload read back on the backend, a lost login (the backend revokes the
// session) back to the login screen, a password change and a sign-in with the new password; then
// the whole road once more with no password nor token in any file, argv or console output of the
// three programs. Each test is a whole road from a fresh backend, host and client.

#include "roadSteps.h"
#include "secretScan.h"

#include <QDebug>
#include <QJsonArray>
#include <QTest>

#include <functional>

using namespace RoadSteps;
using E2eLimits::kStartLimitMs;

namespace {
const QString kNewPassword = QStringLiteral("Nw7pass2");
const QString kUserPath = QStringLiteral("/scenario/users/demo/demo");

// How long one press waits for its page before the press is repeated (a toast may have taken it):
// a retry interval, not a limit.
constexpr int kPressRetryMs = 3000;

// From the connect screen: uploads the log from its page and returns to the connect screen. The
// upload as the backend received it, or an empty object when none arrived.
QJsonObject uploadLog(E2eStack &stack) {
    DriverClient &driver = stack.driver();
    if (!openMenuEntry(driver, "navLog") || !driver.waitForRoute("/log") ||
        !DriverClient::waitUntil([&] { return driver.prop("logList", "count").toInt() > 0; }) ||
        !driver.waitAndClick("uploadLogButton")) {
        qWarning() << "the log page did not offer an upload";
        return {};
    }
    QJsonArray uploads;
    if (!DriverClient::waitUntil([&] {
            uploads = stack.backend().scenario("GET", "/scenario/uploads").value("data").toArray();
            return !uploads.isEmpty();
        })) {
        qWarning() << "no log upload reached the backend";
        return {};
    }
    // The toast of the upload takes every press while it shows.
    if (!DriverClient::waitUntil([&] {
            driver.click("backButton");
            return driver.waitForRoute("/connect", kPressRetryMs);
        })) {
        qWarning() << "the log page never went back to the connect screen";
        return {};
    }
    return uploads.first().toObject();
}

// The backend revokes the demo user's sessions; the next connect learns that the login is lost and
// the client shows the login screen, where the user signs in again.
bool loseLoginAndSignInAgain(E2eStack &stack) {
    DriverClient &driver = stack.driver();
    if (stack.backend().scenario("POST", kUserPath + "/revoke-sessions").value("code").toInt(-1) != 0) {
        qWarning() << "the backend did not revoke the sessions";
        return false;
    }
    // Back from a page of the side navigation, the navigation is still open over the button.
    if (!closeMenu(driver)) {
        return false;
    }
    // A connected tunnel goes down without the backend; the next connect asks it with the token.
    if (!DriverClient::waitUntil([&] {
            driver.click("connectButton");
            return driver.waitForRoute("/login", kPressRetryMs);
        })) {
        qWarning() << "the lost login never led to the login screen";
        return false;
    }
    return stack.signIn(demoUser, demoPassword, demoTenant);
}

// From the connect screen: changes the password on its page, up to the login screen it leads to.
// `filled` runs once the form is filled, before it is sent.
bool changePassword(E2eStack &stack, const QString &from, const QString &to,
                    const std::function<void()> &filled = {}) {
    DriverClient &driver = stack.driver();
    if (!openMenuEntry(driver, "navChangePwd") || !driver.waitForRoute("/changePwd") ||
        !stack.fill("oldPasswordField", from) || !stack.fill("newPasswordField", to) ||
        !stack.fill("repeatPasswordField", to)) {
        return false;
    }
    if (filled) {
        filled();
    }
    return driver.waitAndClick("changePwdButton") && driver.waitForRoute("/login");
}
} // namespace

class TestE2eAccount : public QObject {
    Q_OBJECT
private slots:
    void logUploadIsReadBackOnTheBackend();
    void lostLoginReturnsToTheLoginScreen();
    void changePasswordThenSignInWithTheNewOne();
    void secretsAppearNowhere();
};

void TestE2eAccount::logUploadIsReadBackOnTheBackend() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    QVERIFY(connectTunnel(stack->driver()));
    const QJsonObject upload = uploadLog(*stack);
    QVERIFY(!upload.isEmpty());
    // The client names the account by enterprise code and user name together.
    QCOMPARE(upload.value("username").toString(), QString("demodemo"));
    QVERIFY(!upload.value("account").isNull() && !upload.value("account").isUndefined());
    QCOMPARE(upload.value("osType").toString(), QString("linux"));
    QCOMPARE(upload.value("version").toString(), QString("24.1.1"));
    QVERIFY(upload.value("tokenSent").toBool());
    QVERIFY(upload.value("logStr").toString().contains("Content-->"));
}

void TestE2eAccount::lostLoginReturnsToTheLoginScreen() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    QVERIFY(connectTunnel(stack->driver()));
    QVERIFY(loseLoginAndSignInAgain(*stack));
    QCOMPARE(stack->driver().text("accountName"), demoUser);
    QCOMPARE(stack->backend()
                 .scenario("GET", kUserPath)
                 .value("data")
                 .toObject()
                 .value("activeSessions")
                 .toInt(-1),
             1);
}

void TestE2eAccount::changePasswordThenSignInWithTheNewOne() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    QVERIFY(changePassword(*stack, demoPassword, kNewPassword));
    QCOMPARE(stack->backend()
                 .scenario("GET", kUserPath)
                 .value("data")
                 .toObject()
                 .value("activeSessions")
                 .toInt(-1),
             0);

    QVERIFY(stack->signIn(demoUser, kNewPassword, demoTenant));
    // Stopped the moment the connect screen shows, the client still keeps the new session: it
    // ends only once the sign-in's keychain and preference writes are done.
    QVERIFY(stack->stopClient());
    QVERIFY(stack->startClient());
    QVERIFY(stack->driver().waitForRoute("/connect", kStartLimitMs));
    QCOMPARE(stack->driver().text("accountName"), demoUser);
}

void TestE2eAccount::secretsAppearNowhere() {
    const std::unique_ptr<E2eStack> stack = signedInStack();
    QVERIFY(stack);
    DriverClient &driver = stack->driver();
    // The passwords, and each token the backend has seen the client send.
    auto secrets = [&] {
        QStringList found{demoPassword, kNewPassword};
        const QJsonObject journal = stack->backend().scenario("GET", "/scenario/requests");
        for (const QJsonValue &request : journal.value("data").toArray()) {
            const QString token = request.toObject().value("token").toObject().value("value").toString();
            if (!token.isEmpty() && !found.contains(token)) {
                found << token;
            }
        }
        return found;
    };
    // The command lines of the three programs and their children, sampled along the road.
    QStringList leaks;
    auto sampleCommandLines = [&] { leaks << SecretScan::inCommandLines(stack->processTree(), secrets()); };

    sampleCommandLines();
    QVERIFY(connectTunnel(driver));
    sampleCommandLines();
    QVERIFY(!uploadLog(*stack).isEmpty());
    QVERIFY(loseLoginAndSignInAgain(*stack));
    sampleCommandLines();
    QVERIFY(changePassword(*stack, demoPassword, kNewPassword, sampleCommandLines));
    QVERIFY(stack->signIn(demoUser, kNewPassword, demoTenant));
    QVERIFY(stack->stopClient());
    QVERIFY(stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", kStartLimitMs));
    sampleCommandLines();
    // Restart once more, so that everything the client keeps has been written.
    QVERIFY(stack->stopClient());
    QVERIFY(stack->startClient());
    QVERIFY(driver.waitForRoute("/connect", kStartLimitMs));
    sampleCommandLines();
    QVERIFY(stack->stopClient());

    const QStringList known = secrets();
    // Both passwords and the tokens of the three sessions (first sign-in, after the revocation,
    // with the new password).
    QVERIFY2(known.size() >= 5, qPrintable(QString::number(known.size())));
    const QString scope = stack->storeScope();
    // What each program keeps: the client its preferences (the log is kept there too), the
    // backend its database; the host keeps nothing but its socket.
    const struct {
        QString folder;
        QStringList files;
    } folders[] = {
        {stack->clientHome(), {QStringLiteral(".config/%1/%1.conf").arg(scope)}},
        {stack->backendData(), {QStringLiteral("devbackend.sqlite")}},
        {stack->hostDir(), {}},
    };
    for (const auto &[folder, files] : folders) {
        const SecretScan::TreeScan scan = SecretScan::inTree(folder, files, known);
        QVERIFY2(scan.missing.isEmpty(), qPrintable(scan.missing.join('\n')));
        leaks << scan.leaks;
    }
    // The client's log, as kept in its preferences, holds the road.
    QFile preferences(stack->clientHome() + QStringLiteral("/.config/%1/%1.conf").arg(scope));
    QVERIFY(preferences.open(QIODevice::ReadOnly));
    QVERIFY(preferences.readAll().contains("Content-->"));
    const QByteArray console = stack->consoleOutput();
    for (const auto &[program, output] : stack->consoleOutputs()) {
        QVERIFY2(!output.isEmpty(), qPrintable(program + " wrote nothing to its console"));
    }
    leaks << SecretScan::inBytes("console output", console, known);
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
}

QTEST_GUILESS_MAIN(TestE2eAccount)
#include "tst_e2eAccount.moc"
