#include "components/navigatorKey.h"
#include "model/Language.h"
#include "myApp.h"
#include "systemTray.h"
#include "testSupport.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTest>

using namespace TestSupport;

// The tray's handler and menu over a real window, and the client on a desktop without a tray
// (the offscreen platform has none).
class TestSystemTray : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> window;

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init()
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(200, 200);
    }
    void cleanup() { window.reset(); }

    void eventsBringTheWindowForward_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("shows");
        QTest::newRow("click") << "click" << true;
        QTest::newRow("right-click") << "right-click" << true;
        QTest::newRow("double-click") << "double-click" << false;
        QTest::newRow("middle-click") << "middle-click" << false;
    }
    // A left or right click shows the hidden window; every event writes its console line.
    void eventsBringTheWindowForward()
    {
        QFETCH(QString, event);
        QFETCH(bool, shows);
        SystemTray tray(window.get());
        QVERIFY(!window->isVisible());
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("eventName: ") + event));
        tray.onEvent(event);
        QCOMPARE(window->isVisible(), shows);
    }

    void minimisedWindowIsRestored()
    {
        SystemTray tray(window.get());
        window->showMinimized();
        QTest::ignoreMessage(QtInfoMsg, "eventName: click");
        tray.onEvent(QStringLiteral("click"));
        QVERIFY(window->isVisible());
        QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
    }

    void activationReasonsHaveTheirNames()
    {
        QCOMPARE(SystemTray::eventName(QSystemTrayIcon::Trigger), QStringLiteral("click"));
        QCOMPARE(SystemTray::eventName(QSystemTrayIcon::Context), QStringLiteral("right-click"));
        QCOMPARE(SystemTray::eventName(QSystemTrayIcon::DoubleClick), QStringLiteral("double-click"));
    }

    void menuHasOneExitEntryInEveryLanguage_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    // The one entry reads "Exit" whatever the language, and choosing it closes the window.
    void menuHasOneExitEntryInEveryLanguage()
    {
        QFETCH(QString, lang);
        Language::lang = lang;
        SystemTray tray(window.get());
        tray.buildMenu();
        const QList<QAction *> entries = tray.menu()->actions();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->text(), QStringLiteral("Exit"));
        QVERIFY(entries.first()->isEnabled());

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        entries.first()->trigger();
        QVERIFY(!window->isVisible());
    }

    // Removing a tray that never showed, or removing twice, takes its menu away with its exit
    // entry, leaves the window alone, and the event handler still works.
    void removeIsSafeWithoutAnIcon()
    {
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
    void windowGoneLeavesTheTrayHarmless()
    {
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
    void clientRunsWithoutATray()
    {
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
