#include "closeToTray.h"
#include "components/navigatorKey.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "systemTray.h"
#include "testSupport.h"
#include "trayStatus.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

// The tray's handler and menu over a real window, and the client on a desktop without a tray
// (the offscreen platform has none).
class TestSystemTray : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> window;

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() {
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 200);
    }
    void cleanup() { window.reset(); }

    void eventsBringTheWindowForward_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("shows");
        QTest::newRow("click") << "click" << true;
        QTest::newRow("right-click") << "right-click" << true;
        QTest::newRow("double-click") << "double-click" << false;
        QTest::newRow("middle-click") << "middle-click" << false;
    }
    // A left or right click shows the hidden window; every event writes its console line.
    void eventsBringTheWindowForward() {
        QFETCH(QString, event);
        QFETCH(bool, shows);
        SystemTray tray(window.get());
        QVERIFY(!window->isVisible());
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("eventName: ") + event));
        tray.onEvent(event);
        QCOMPARE(window->isVisible(), shows);
    }

    void minimisedWindowIsRestored() {
        SystemTray tray(window.get());
        window->showMinimized();
        QTest::ignoreMessage(QtInfoMsg, "eventName: click");
        tray.onEvent(QStringLiteral("click"));
        QVERIFY(window->isVisible());
        QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
    }

    void activationReasonsHaveTheirNames() {
        QCOMPARE(SystemTray::eventName(QSystemTrayIcon::Trigger), QStringLiteral("click"));
        QCOMPARE(SystemTray::eventName(QSystemTrayIcon::Context), QStringLiteral("right-click"));
        QCOMPARE(SystemTray::eventName(QSystemTrayIcon::DoubleClick), QStringLiteral("double-click"));
    }

    void menuHasOneExitEntryInEveryLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    // The one entry reads "Exit" whatever the language; choosing it asks the client to end (the
    // window may be hidden in the tray: it is not what ends the client).
    void menuHasOneExitEntryInEveryLanguage() {
        QFETCH(QString, lang);
        Language::lang = lang;
        SystemTray tray(window.get());
        tray.buildMenu();
        const QList<QAction *> entries = tray.menu()->actions();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->text(), QStringLiteral("Exit"));
        QVERIFY(entries.first()->isEnabled());

        QSignalSpy exitRequested(&tray, &SystemTray::exitRequested);
        entries.first()->trigger();
        QCOMPARE(exitRequested.count(), 1);
    }

    void closingTheWindow_data() {
        QTest::addColumn<bool>("trayShown");
        QTest::newRow("with a tray icon") << true;
        QTest::newRow("without a tray") << false;
    }
    // With a tray icon a close is refused and the window hidden, so the application never hears
    // that its last window closed (which ends the client); without one the close goes through.
    void closingTheWindow() {
        QFETCH(bool, trayShown);
        const CloseToTray closeToTray(window.get(), [trayShown] { return trayShown; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (trayShown) {
            QTest::ignoreMessage(QtInfoMsg, "window: closed to the tray");
        }
        QCOMPARE(window->close(), !trayShown);
        QVERIFY(!window->isVisible());
    }

    void tooltipNamesTheStateServerAndTime_data() {
        using State = TunnelController::State;
        QTest::addColumn<QString>("lang");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<TrayStatus::Mark>("mark");
        const QString server = QStringLiteral("sh-01.example");
        QTest::newRow("zh disconnected, no server yet")
            << "zh" << State::Disconnected << QString() << "Orbisgate\n未连接"
            << TrayStatus::Mark::Disconnected;
        QTest::newRow("en disconnected")
            << "en" << State::Disconnected << server << "Orbisgate\nDisconnected\nsh-01.example"
            << TrayStatus::Mark::Disconnected;
        QTest::newRow("zh connecting") << "zh" << State::Connecting << server
                                       << "Orbisgate\n连接中\nsh-01.example" << TrayStatus::Mark::Connecting;
        QTest::newRow("en disconnecting")
            << "en" << State::Disconnecting << server << "Orbisgate\nDisconnecting\nsh-01.example"
            << TrayStatus::Mark::Connecting;
        QTest::newRow("zh connected, with the time")
            << "zh" << State::Connected << server << "Orbisgate\n连接成功\nsh-01.example\n01:02:09"
            << TrayStatus::Mark::Connected;
        QTest::newRow("en connected, with the time")
            << "en" << State::Connected << server
            << "Orbisgate\nConnection succeeded\nsh-01.example\n01:02:09" << TrayStatus::Mark::Connected;
        // The same words as the connect screen's state line, for every state.
        QTest::newRow("en coming back")
            << "en" << State::Reconnecting << server << "Orbisgate\nConnecting\nsh-01.example"
            << TrayStatus::Mark::Connecting;
        QTest::newRow("zh not known yet") << "zh" << State::Unknown << QString()
                                          << "Orbisgate\n正在获取VPN状态" << TrayStatus::Mark::Disconnected;
        QTest::newRow("en no access")
            << "en" << State::NoAccess << server << "Orbisgate\nNo access to the VPN service\nsh-01.example"
            << TrayStatus::Mark::Disconnected;
    }
    // The connected time (1 h 2 min 9 s here) shows only while connected, zero-padded.
    void tooltipNamesTheStateServerAndTime() {
        QFETCH(QString, lang);
        QFETCH(TunnelController::State, state);
        QFETCH(QString, server);
        QFETCH(QString, toolTip);
        QFETCH(TrayStatus::Mark, mark);
        Language::lang = lang;
        QCOMPARE(TrayStatus::toolTip(state, server, 1, 2, 9), toolTip);
        QCOMPARE(TrayStatus::markFor(state), mark);
    }

    // The tray names the chosen server as the picker and the notifications do: by its area, by its
    // address only where it has no area.
    void tooltipNamesTheServerAsThePickerDoes_data() {
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("named");
        QTest::newRow("with an area") << QStringLiteral("上海 01") << QStringLiteral("上海 01");
        QTest::newRow("without an area") << QString() << QStringLiteral("sh-01.example");
    }
    void tooltipNamesTheServerAsThePickerDoes() {
        QFETCH(QString, area);
        QFETCH(QString, named);
        ServerItem other;
        other.area = QStringLiteral("北京 02");
        other.server = QStringLiteral("bj-02.example");
        ServerItem chosen;
        chosen.area = area;
        chosen.server = QStringLiteral("sh-01.example");
        InfoModel::serverList = {other, chosen};
        InfoModel::connectServer = chosen.server;
        Language::lang = QStringLiteral("en");
        SystemTray tray(window.get());
        QCOMPARE(tray.toolTip(), QStringLiteral("Orbisgate\nDisconnected\n") + named);
        InfoModel::serverList.clear();
        InfoModel::connectServer.clear();
    }

    // No host: shown as disconnected, and the tooltip says the service is not running. (The
    // texts come with the tunnel controller's entries of the translation table.)
    void hostAbsentSaysTheServiceIsNotRunning() {
        QCOMPARE(TrayStatus::markFor(TunnelController::State::HostAbsent), TrayStatus::Mark::Disconnected);
        Language::lang = QStringLiteral("zh");
        QCOMPARE(TrayStatus::toolTip(TunnelController::State::HostAbsent, QString(), 0, 0, 0),
                 QStringLiteral("Orbisgate\nVPN服务未运行"));
        Language::lang = QStringLiteral("en");
        QCOMPARE(TrayStatus::toolTip(TunnelController::State::HostAbsent, QString(), 0, 0, 0),
                 QStringLiteral("Orbisgate\nVPN service not running"));
    }

    // Each state's icon is the client's icon with a badge of its own, at both sizes.
    void eachMarkHasItsOwnIcon() {
        QImage plain = QImage(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32@2x.png"))
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        plain.setDevicePixelRatio(1);
        QList<QImage> seen;
        for (const TrayStatus::Mark mark :
             {TrayStatus::Mark::Disconnected, TrayStatus::Mark::Connecting, TrayStatus::Mark::Connected}) {
            const QIcon icon = TrayStatus::icon(mark);
            QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(64, 64)}));
            const QImage image = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(plain.format());
            QVERIFY(image != plain);
            // The icon's upper left, away from the badge, is the client's icon as it is.
            QCOMPARE(image.copy(0, 0, 32, 32), plain.copy(0, 0, 32, 32));
            QVERIFY(!seen.contains(image));
            seen.append(image);
            // Pictures to look at, not a check: into ORBISGATE_TRAY_PICTURES when that is set.
            if (const QString folder = qEnvironmentVariable("ORBISGATE_TRAY_PICTURES"); !folder.isEmpty()) {
                image.save(QStringLiteral("%1/tray-mark-%2.png").arg(folder).arg(int(mark)));
            }
        }
    }

    // Removing a tray that never showed, or removing twice, takes its menu away with its exit
    // entry, leaves the window alone, and the event handler still works.
    void removeIsSafeWithoutAnIcon() {
        SystemTray tray(window.get());
        tray.buildMenu();
        const QPointer<QMenu> menu = tray.menu();
        QVERIFY(menu);
        const QPointer<QAction> exit = menu->actions().value(0);
        QVERIFY(exit);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        tray.remove();
        QVERIFY(!tray.isShown());
        QVERIFY(tray.menu() == nullptr);
        QVERIFY(menu.isNull());
        QVERIFY(exit.isNull());
        tray.remove();
        QVERIFY(!tray.isShown());
        QVERIFY(window->isVisible());

        window->hide();
        QTest::ignoreMessage(QtInfoMsg, "eventName: click");
        tray.onEvent(QStringLiteral("click"));
        QVERIFY(window->isVisible());
    }

    // With its window gone the tray's entries and events do nothing but log.
    void windowGoneLeavesTheTrayHarmless() {
        SystemTray tray(window.get());
        tray.buildMenu();
        window.reset();
        QTest::ignoreMessage(QtInfoMsg, "eventName: click");
        tray.onEvent(QStringLiteral("click"));
        tray.menu()->actions().value(0)->trigger();
        QCOMPARE(tray.menu()->actions().size(), 1);
        QVERIFY(!tray.isShown());
    }

    // Without a tray service the client says so on the console, keeps no tray and works on.
    void clientRunsWithoutATray() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        startProcess(freshSettings(uniqueScope(QStringLiteral("tray"))));
        QTest::ignoreMessage(QtInfoMsg, "system tray: no tray on this desktop; running without a tray icon");
        std::unique_ptr<RootView> view = loadRootView();
        QVERIFY(view->window);
        view->state->initState();
        QVERIFY(waitUntil([&] { return view->navigator() != nullptr; }));
        // The tray is set up after the first full frame.
        QVERIFY(waitUntil([&] { return view->state->trayChecked(); }));
        QVERIFY(view->state->tray() == nullptr);
        QVERIFY(NavigatorKey::pushNamed(QStringLiteral("/log")));
        QVERIFY(waitUntil([&] { return view->currentPage()->objectName() == QLatin1String("/log"); }));
        view->state->dispose(); // nothing to remove
        view.reset();
        stopProcess();
    }
};

QTEST_MAIN(TestSystemTray)
#include "tst_systemTray.moc"
