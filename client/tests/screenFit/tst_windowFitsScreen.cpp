#include "Screens/Connect/vpn/VpnChannel.h"
#include "fitSupport.h"
#include "vpnHostProcess.h"

#include <QApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>

using namespace TestSupport;
using namespace FitSupport;
using Screens9::ClientFixture;

namespace {
constexpr const char *kChildVariable = "ORBISGATE_FIT_SCREEN_CHILD";
constexpr const char *kScaleVariable = "ORBISGATE_FIT_SCREEN_SCALE";
} // namespace

// Runs in a client process on the Xvfb screen: the real root window, the real dev backend.
class FitsScreenChecks : public QObject {
    Q_OBJECT

    ClientFixture client;
    VpnHostProcess host; // the connect screen reads the tunnel's state from it before it lists the records
    QQuickItem *item(const QString &name) const { return client.item(name); }
    static QString pictureName(const QString &what) {
        return what + QStringLiteral("-scale") + qEnvironmentVariable(kScaleVariable);
    }

    void windowFitsScreen() {
        QQuickWindow *window = client.view->window;
        const QRect available = window->screen()->availableGeometry();
        qInfo().noquote() << "screen area" << rectText(available) << "scale" << window->devicePixelRatio()
                          << "window" << rectText(window->frameGeometry()) << "minimum"
                          << window->minimumSize();
        QCOMPARE(window->devicePixelRatio(), qEnvironmentVariable(kScaleVariable).toDouble());
        QVERIFY(window->width() <= available.width() && window->height() <= available.height());
        QVERIFY(available.contains(window->frameGeometry()));
        QVERIFY(window->minimumWidth() <= available.width() && window->minimumHeight() <= available.height());
    }

    // The page scrolls where it is taller than its view, and then shows its scroll bar.
    void scrollBarShowsWhenPageOverflows(const QString &scrollerName) {
        QQuickItem *scroller = item(scrollerName);
        QVERIFY(scroller);
        QQuickItem *bar = item(QStringLiteral("pageScrollBar"));
        QVERIFY(bar);
        if (scroller->property("contentHeight").toReal() > scroller->height()) {
            auto *handle = bar->property("contentItem").value<QQuickItem *>();
            QVERIFY(bar->isVisible());
            QVERIFY(waitUntil([&] { return handle->opacity() > 0.5; }));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(client.startBackend());
        QVERIFY(host.start());
        client.beforeLoading = [this](RootView &) { VpnChannel::configure(host.socketPath()); };
    }

    void loginButtonAndRecordsReachable() {
        QVERIFY(client.startClient(QStringLiteral("en")));
        QCOMPARE(client.route(), QStringLiteral("/login"));
        QVERIFY(QTest::qWaitForWindowExposed(client.view->window));
        windowFitsScreen();
        scrollBarShowsWhenPageOverflows(QStringLiteral("loginScroller"));
        savePicture(client.view->window, pictureName(QStringLiteral("login")));

        QVERIFY(signInThroughForm(client, QStringLiteral("demo"), QStringLiteral("demo"),
                                  QStringLiteral("demo1234")));
        windowFitsScreen();

        // The sign-in itself left a record: more than the design height can hold.
        QQuickItem *rows = item(QStringLiteral("recordRows"));
        QVERIFY(rows);
        QVERIFY(waitUntil([&] { return rows->property("count").toInt() >= 6; }));
        scrollBarShowsWhenPageOverflows(QStringLiteral("connectScroller"));
        QQuickItem *lastRow = nullptr;
        QMetaObject::invokeMethod(rows, "itemAt", Q_RETURN_ARG(QQuickItem *, lastRow),
                                  Q_ARG(int, rows->property("count").toInt() - 1));
        QVERIFY(lastRow);
        QVERIFY(scrollIntoView(item(QStringLiteral("recordPanel"))));
        QVERIFY(scrollIntoView(lastRow));
        savePicture(client.view->window, pictureName(QStringLiteral("records")));
        // Back at the top, the button is in reach too.
        QVERIFY(scrollIntoView(item(QStringLiteral("connectButton"))));

        // The pages opened from the side navigation: their buttons are in reach as well.
        QVERIFY(client.open(QStringLiteral("/changePwd")));
        scrollBarShowsWhenPageOverflows(QStringLiteral("changePwdScroller"));
        QVERIFY(scrollIntoView(item(QStringLiteral("changePwdButton"))));
        savePicture(client.view->window, pictureName(QStringLiteral("changePwd")));
        QVERIFY(QMetaObject::invokeMethod(client.view->navigator(), "popRoute"));
        QVERIFY(waitUntil([&] { return client.route() == QStringLiteral("/connect"); }));
        QVERIFY(client.open(QStringLiteral("/log")));
        const QRectF upload = sceneRect(item(QStringLiteral("uploadLogButton")));
        QVERIFY2(QRectF(QPointF(0, 0), client.view->window->size()).contains(upload),
                 qPrintable(rectText(upload)));
    }

    void cleanupTestCase() { client.stopClient(); }
};

// Starts one Xvfb screen per size and runs the checks above in a client process on it.
class TestWindowFitsScreen : public QObject {
    Q_OBJECT

private slots:
    void fitsAtScale_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("scale");
        QTest::newRow("1366x768 at 1") << QSize(1366, 768) << QStringLiteral("1");
        QTest::newRow("1920x1080 at 1.5") << QSize(1920, 1080) << QStringLiteral("1.5");
        QTest::newRow("1280x900 at 2") << QSize(1280, 900) << QStringLiteral("2");
    }
    void fitsAtScale() {
        QFETCH(QSize, screen);
        QFETCH(QString, scale);

        // Xvfb picks a free display and writes its number to the descriptor given.
        QProcess xvfb;
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        QVERIFY2(xvfb.waitForStarted(), "Xvfb did not start (./dev setup installs it)");
        auto stopXvfb = qScopeGuard([&] {
            xvfb.terminate(); // SIGTERM to the server's own PID
            if (!xvfb.waitForFinished(10000)) {
                xvfb.kill();
                xvfb.waitForFinished();
            }
        });
        QVERIFY2(waitUntil([&] { return xvfb.canReadLine(); }), "Xvfb gave no display number");
        bool numbered = false;
        const int display = xvfb.readLine().trimmed().toInt(&numbered);
        QVERIFY(numbered);

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildVariable), QStringLiteral("1"));
        environment.insert(QLatin1String(kScaleVariable), scale);
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        // Under AddressSanitizer the child window talks to a real X server through libraries built
        // without frame pointers, and two of their checks report those libraries, not our code:
        // libxkbcommon-x11 copies names out of the keymap reply with strndup, which may stop at its
        // length without a terminating NUL (a read strndup permits, which strict string checks
        // report), and the X client libraries leave small blocks at exit whose stacks LeakSanitizer
        // cannot unwind, so no suppression can name them. The child drops those two checks; the
        // same client code runs with both in the offscreen screen tests.
        // (A build without the sanitizer ignores the variable.)
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":strict_string_checks=0:detect_leaks=0"));
        for (const char *other : {"QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI"}) {
            environment.remove(QLatin1String(other));
        }
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(client.waitForStarted());
        auto stopClient = qScopeGuard([&] {
            if (client.state() != QProcess::NotRunning) {
                client.terminate();
                client.waitForFinished(10000);
            }
        });
        const bool finished =
            waitUntil([&] { return client.state() == QProcess::NotRunning; }, std::chrono::minutes(3));
        const QByteArray output = client.readAll();
        qInfo().noquote() << "client on" << screen << "at scale" << scale << ":\n" << output;
        QVERIFY2(finished, "the client's checks did not end");
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
    }
};

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        QApplication app(argc, argv);
        FitsScreenChecks checks;
        return QTest::qExec(&checks, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestWindowFitsScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowFitsScreen.moc"
