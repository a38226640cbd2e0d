#include "Screens/Connect/index.h"
#include "components/api.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/preferenceStore.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "openvpnLab.h"
#include "requiredComponent.h"
#include "testSupport.h"
#include "tunnel/tunnelController.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

const QStringList kFastSimulatedHost{"--sim-connect-delay", "150", "--sim-disconnect-delay", "80"};
const QString kLabServer = QString::fromLatin1(OpenvpnLab::kServerAddress);

// How long a killed host stays gone: the link retries 0.25, 0.75 and 1.75 s after the kill and then
// every second at most; a backoff that kept doubling would try at 3.75 and 7.75 s and next only at
// 15.75 s, well past the restart here plus kRediscoveryLimit.
constexpr std::chrono::milliseconds kHostGone{8000};
// From a restart to the screen showing the new host's state: one longest retry step (1 s) and a
// reconnect, with room for a sanitized build on a shared machine.
constexpr std::chrono::milliseconds kRediscoveryLimit{5000};

// Warnings the client reports while a test runs (its unhandled errors go there).
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;
void keepWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg)
        g_warnings << message;
    g_previousHandler(type, context, message);
}

} // namespace

// The connect screen's real QML, offscreen, against the real dev backend and a VPN host that
// goes wrong under it: killed while connected and started again on the same socket, or replaced
// by a process of another user listening on the socket path.
class TestHostFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPki> pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<OpenvpnLab> lab;
    QString labUnavailable;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<VpnHostProcess> host;
    std::unique_ptr<RootView> view;

    QString socketPath() const { return dir->filePath(QStringLiteral("run/vpnhost.sock")); }
    QString runtimeDirectory() const { return dir->filePath(QStringLiteral("openvpn")); }

    bool startHost(const QStringList &arguments, const QStringList &launcher = {}) {
        host = std::make_unique<VpnHostProcess>(arguments, launcher);
        if (host->start(socketPath(), 10000))
            return true;
        qWarning("the host did not start: %s", qPrintable(host->log()));
        return false;
    }
    bool startOpenvpnHost() {
        return startHost({"--driver", "openvpn", "--runtime-dir", runtimeDirectory()},
                         {"ip", "netns", "exec", lab->clientNamespace()});
    }

    void signIn() {
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("hostFaults")));
        settings.hostSocketPath = socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        QVERIFY(signInDemoUser());
    }

    ConnectScreenState *openConnectScreen() { return TestSupport::openConnectScreen(view); }

    void verifyNoTunnelLeft() {
        QTRY_VERIFY_WITH_TIMEOUT(OpenvpnLab::openvpnProcesses(runtimeDirectory()).isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(lab->runInClient({"ip", "link", "show", "dev", "orbisgate0"}) != 0, 5000);
    }

    QString statusLabel() {
        return findItem(view->currentPage(), "statusLabel")->property("text").toString();
    }

    static void press(ConnectScreenState *state) {
        QVERIFY2(waitUntil([&] { return ClientRoot::tunnel().canClick(); }),
                 "the click guard of an earlier press stayed up");
        state->pressButton();
    }

    // Kills the host while the screen is connected: the screen shows that there is no host (never
    // the frozen tunnel) and says so in a toast. Starts it again on the same socket and checks that
    // the screen follows the host's true state and can connect once more.
    void killRestartAndConnectAgain(ConnectScreenState *state, const std::function<bool()> &startAgain,
                                    std::chrono::milliseconds connectTimeout) {
        press(state);
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }, connectTimeout));

        ErrorToasts toasts;
        ::kill(pid_t(host->pid()), SIGKILL);
        QVERIFY(waitUntil([&] { return !host->isRunning(); }));
        QVERIFY2(waitUntil([&] { return statusLabel() == QLatin1String("VPN service not running"); }),
                 qPrintable("the screen kept showing a tunnel whose host is gone: " + statusLabel()));
        QCOMPARE(state->vpnStatus, FlutterVpnStatus::disconnected);
        QCOMPARE(state->flowReceived, 0);
        QCOMPARE(state->timeSecond, 0);
        QCOMPARE(toasts.texts, QStringList{QStringLiteral("VPN service not running")});
        QCOMPARE(findItem(view->currentPage(), "connectButton")->property("text").toString(),
                 QStringLiteral("Connect"));
        // The link's retries find no host for a while and change nothing: held, not waited on.
        QTest::qWait(int(kHostGone.count()));
        QCOMPARE(statusLabel(), QStringLiteral("VPN service not running"));

        QVERIFY(startAgain());
        QVERIFY2(waitUntil([&] { return statusLabel() == QLatin1String("Disconnected"); }, kRediscoveryLimit),
                 "the screen did not show the restarted host's state: the link stopped looking for it");
        QCOMPARE(state->vpnStatus, FlutterVpnStatus::disconnected);
        QCOMPARE(state->flowReceived, 0);

        press(state);
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::connected; }, connectTimeout));
        press(state);
        QVERIFY(waitUntil([&] { return state->vpnStatus == FlutterVpnStatus::disconnected; },
                          std::chrono::seconds(10)));
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(keepWarnings);
        pki = std::make_unique<TestPki>();
        QVERIFY(pki->ok());
        backend = std::make_unique<DevBackend>(*pki);
        QVERIFY(backend->start());

        labUnavailable = OpenvpnLab::unavailableReason();
        if (labUnavailable.isEmpty()) {
            lab = std::make_unique<OpenvpnLab>();
            // The client sends the enterprise code and the user name joined.
            lab->setAccounts({{QStringLiteral("demodemo"), QStringLiteral("demo1234")}});
            QString error;
            QVERIFY2(lab->setUp(&error), qPrintable(error));
            const QJsonObject server{
                {"area", "Lab"}, {"server", kLabServer}, {"security", lab->clientProfile()}};
            QCOMPARE(backend->scenario("POST", "/scenario/servers", server).value("code").toInt(-1), 0);
        }
    }
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(dir->filePath("run")));
        // Every connect is counted; the limit stays out of the way of connecting again.
        QCOMPARE(
            backend
                ->scenario("POST", "/scenario/users/demo/demo", {{"connectCount", 0}, {"connectLimit", 100}})
                .value("code")
                .toInt(-1),
            0);
        g_warnings.clear();
    }
    void cleanup() {
        view.reset();
        if (host && host->isRunning())
            host->stop();
        host.reset();
        dir.reset();
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void simulatedHostKilledWhileConnectedAndRestarted() {
        QVERIFY(startHost(kFastSimulatedHost));
        signIn();
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([] { return !InfoModel::connectServer.isEmpty(); }));
        killRestartAndConnectAgain(
            state, [&] { return startHost(kFastSimulatedHost); }, std::chrono::seconds(5));
    }

    // openvpn goes down with a killed host (its parent-death signal), taking its tun device
    // with it; the next host finds nothing to clean up and connects again.
    void openvpnHostKilledWhileConnectedLeavesNothing() {
        ORBISGATE_REQUIRE_COMPONENT(labUnavailable);
        QVERIFY(startOpenvpnHost());
        signIn();
        run(PreferenceStore::handle())->setString(QStringLiteral("SPKey_SERVER"), kLabServer);
        ConnectScreenState *state = openConnectScreen();
        QVERIFY(waitUntil([] { return InfoModel::connectServer == kLabServer; }));

        killRestartAndConnectAgain(
            state,
            [&] {
                verifyNoTunnelLeft();
                // The new host removes what the killed one left in its runtime folder.
                return !QTest::currentTestFailed() && startOpenvpnHost() &&
                       !QFile::exists(QDir(runtimeDirectory()).filePath("client.conf"));
            },
            std::chrono::seconds(20));
        QVERIFY2(!host->log().contains(QStringLiteral("demo1234")), "the password reached the host's log");
    }

    // A process of another user on the socket path gets a connection but not one byte: the
    // client checks who serves the socket before it sends anything, the password above all.
    void socketOfAnotherUserGetsNothing() {
        ORBISGATE_REQUIRE_COMPONENT(TestSupport::otherUserUnavailable());
        // The socket's folder belongs to nobody, as it would for a program of that user.
        QCOMPARE(::chmod(QFile::encodeName(dir->path()).constData(), 0755), 0);
        QCOMPARE(::chown(QFile::encodeName(dir->filePath("run")).constData(), 65534, 65534), 0);
        QProcess squatter;
        squatter.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                   ORBISGATE_SOCKET_SQUATTER, socketPath()});
        QByteArray heard;
        QVERIFY(waitUntil([&] {
            heard += squatter.readAllStandardOutput();
            return heard.contains("listening");
        }));

        signIn();
        ConnectScreenState *state = openConnectScreen();
        ErrorToasts toasts;
        press(state);
        // A host the client does not trust gets nothing, and the user hears why the connect fails.
        QVERIFY(waitUntil([&] { return !toasts.texts.isEmpty(); }, std::chrono::seconds(10)));
        QCOMPARE(toasts.texts, QStringList{QStringLiteral(
                                   "This computer's VPN service cannot be trusted: ask its administrator")});
        QCOMPARE(state->property("status").toString(), QStringLiteral("hostUntrusted"));
        // The client dropped the connection it refused: what it sent on it, if anything, was
        // reported before its end.
        QVERIFY2(waitUntil([&] {
                     heard += squatter.readAllStandardOutput();
                     return heard.contains("closed");
                 }),
                 heard.constData());
        ::kill(pid_t(squatter.processId()), SIGTERM);
        squatter.waitForFinished(5000);
        heard += squatter.readAllStandardOutput();

        QVERIFY2(heard.contains("accepted"), heard.constData()); // the client did connect, and then refused
        QVERIFY2(!heard.contains("received"), heard.constData());
        const QString warnings = g_warnings.join('\n');
        QVERIFY2(warnings.contains(
                     QStringLiteral("refused the socket at %1: served by uid 65534").arg(socketPath())),
                 qPrintable(warnings));
        QVERIFY2(!warnings.contains(QStringLiteral("demo1234")), qPrintable(warnings));
        QCOMPARE(state->vpnStatus, FlutterVpnStatus::disconnected);
        QCOMPARE(statusLabel(), QStringLiteral("VPN service not trusted"));
        QVERIFY(!state->buttonController()->busy());
    }
};

QTEST_MAIN(TestHostFaults)
#include "tst_hostFaults.moc"
