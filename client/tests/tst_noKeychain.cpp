#include "components/loadingOverlay.h"
#include "components/pendingSaves.h"
#include "components/preferenceKeys.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "model/Info.h"
#include "myApp.h"
#include "testSupport.h"

#include <QAccessible>
#include <QDirIterator>
#include <QQuickWindow>
#include <QTest>
#include <QUuid>

#include <algorithm>

namespace {
QStringList g_console;

void keepConsoleLine(QtMsgType, const QMessageLogContext &, const QString &message) {
    g_console << message;
}

// True once the console holds a line saying the keychain write of the key failed.
bool writeFailed(const QString &key) {
    const QString line = QStringLiteral("credential store: writing %1 failed").arg(key);
    return std::any_of(g_console.cbegin(), g_console.cend(),
                       [&](const QString &said) { return said.startsWith(line); });
}

// Waits until both keychain writes of a sign-in have failed and no save is under way.
bool signInWritesFailed() {
    return TestSupport::waitUntil([] {
        return writeFailed(QStringLiteral("SPKey_PASSWORD")) && writeFailed(QStringLiteral("SPKey_TOKEN")) &&
               PendingSaves::count() == 0;
    });
}

// The files under the folder whose bytes hold the text.
QStringList filesHolding(const QString &folder, const QString &text) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) {
            found << file.fileName();
        }
    }
    return found;
}
} // namespace

using namespace TestSupport;

// Runs with no reachable D-Bus session, so no keychain is usable: the client runs on, writes no
// secret in plaintext, and the session is simply not remembered.
class TestNoKeychain : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // How long a sign-in over HTTPS may take at most, under sanitizers on a busy machine.
    static constexpr std::chrono::seconds kSignInLimit{30};

private slots:
    // Every file the client writes lands in a home of this test's own, which is scanned for secrets.
    void initTestCase() {
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void sessionIsNotRememberedAndNothingIsInPlaintext() {
        const QString scope = uniqueScope(QStringLiteral("nokeychain"));
        g_console.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepConsoleLine);
        startProcess(freshSettings(scope));
        InfoModel::username = "bob";
        InfoModel::password = "never-in-plaintext";
        InfoModel::tenantCode = "acme";
        InfoModel::token = "token-never-in-plaintext";
        InfoModel::saveLoginSuccInfoMsg();
        const bool failed = signInWritesFailed();
        qInstallMessageHandler(previous);
        QVERIFY2(failed, qPrintable(g_console.join(QLatin1Char('\n'))));
        QVERIFY(run(PreferenceStore::handle())->string("SPKey_TENANTCODE").has_value());
        stopProcess();
        const QByteArray onDisk = preferenceFileText(scope);
        QVERIFY(onDisk.contains("SPKey_USERNAME=bob"));
        QVERIFY2(!onDisk.contains("never-in-plaintext"), onDisk.constData());
        for (const PreferenceKeys::Key &key : PreferenceKeys::kAll) {
            if (key.secret) {
                QVERIFY2(!onDisk.contains(QByteArrayView(key.text.data(), key.text.size())),
                         onDisk.constData());
            }
        }

        startProcess(freshSettings(scope));
        InfoModel model;
        run(model.init());
        QCOMPARE(InfoModel::initialRoute, QStringLiteral("/login"));
        QCOMPARE(InfoModel::username, QStringLiteral("bob"));
        QVERIFY(InfoModel::token.isEmpty());
    }

    // Signing in through the login screen with "remember" on: the session works for this run,
    // the password and the token reach neither a file nor the console, and the next start asks
    // for the password again with the rest of the form kept.
    void signInWithRememberWorksForTheSession() {
        TestPki pki;
        QVERIFY(pki.ok());
        DevBackend backend(pki);
        QVERIFY(backend.start());
        const QString password = "pw-" + QUuid::createUuid().toString(QUuid::Id128);
        QCOMPARE(backend.scenario("POST", "/scenario/users/acme/carol", {{"password", password}})
                     .value("code")
                     .toInt(-1),
                 0);
        const QString scope = uniqueScope(QStringLiteral("nokeychain"));
        const ClientSettings settings = backend.clientSettings(scope);
        g_console.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepConsoleLine);
        startProcess(settings);
        QString token;
        {
            auto view = loadRootView();
            view->state->initState();
            QVERIFY(waitUntil(
                [&] { return view->currentPage() && view->currentPage()->objectName() == "/login"; }));
            QVERIFY(QTest::qWaitForWindowExposed(view->window));
            QVERIFY(InfoModel::isRemember);
            const auto type = [&](const char *input, const QString &text) {
                QQuickItem *field =
                    findItem(view->currentPage(), QLatin1String(input) + QLatin1String("Field"));
                QVERIFY(field);
                field->forceActiveFocus();
                for (const QChar character : text) {
                    QTest::sendKeyEvent(QTest::Click, view->window, Qt::Key_unknown, QString(character),
                                        Qt::NoModifier);
                }
            };
            type("usernameInput", "carol");
            type("passwordInput", password);
            type("tenantCodeInput", "acme");
            QQuickItem *button = findItem(view->currentPage(), "loginButton");
            QVERIFY(button);
            QAccessibleInterface *pressable = QAccessible::queryAccessibleInterface(button);
            QVERIFY(pressable && pressable->actionInterface());
            pressable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QVERIFY2(waitUntil([&] { return view->currentPage()->objectName() == "/connect"; }, kSignInLimit),
                     qPrintable("still on the login screen; overlay: " + LoadingOverlay::instance()->text()));
            token = InfoModel::token;
            QVERIFY(!token.isEmpty());
            // The session serves this run: the backend takes the token for the account's servers.
            QVERIFY(run(InfoModel::getAndUpdateServerList()));
            QCOMPARE(InfoModel::token, token);
            QVERIFY2(signInWritesFailed(), qPrintable(g_console.join(QLatin1Char('\n'))));
        }
        stopProcess();
        qInstallMessageHandler(previous);

        QVERIFY(!filesHolding(home.path(), "SPKey_USERNAME").isEmpty()); // the scan sees the client's files
        for (const QString &secret : {password, token}) {
            const QStringList files = filesHolding(home.path(), secret);
            QVERIFY2(files.isEmpty(), qPrintable(files.join(", ")));
            for (const QString &line : std::as_const(g_console)) {
                QVERIFY2(!line.contains(secret), "a secret reached the console");
            }
        }
        QVERIFY(preferenceFileText(scope).contains("SPKey_USERNAME=carol"));

        startProcess(settings);
        auto view = loadRootView();
        view->state->initState();
        QVERIFY(
            waitUntil([&] { return view->currentPage() && view->currentPage()->objectName() == "/login"; }));
        QCOMPARE(InfoModel::username, QStringLiteral("carol"));
        QCOMPARE(InfoModel::tenantCode, QStringLiteral("acme"));
        QVERIFY(InfoModel::password.isEmpty() && InfoModel::token.isEmpty());
    }
};

QTEST_MAIN(TestNoKeychain)
#include "tst_noKeychain.moc"
