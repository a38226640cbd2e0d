#include "components/credentialStore.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "myApp.h"
#include "testSupport.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QTest>

using namespace TestSupport;

// The real root view, offscreen: the loading frame, the first page, the routes and their slides,
// and a language switch that keeps every open screen.
class TestRootFrame : public QObject {
    Q_OBJECT

    QString scope;
    double timeScale = 0.05;

    void start(double scale = 0.05)
    {
        scope = uniqueScope(QStringLiteral("frame"));
        timeScale = scale;
        startProcess(freshSettings(scope, timeScale));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void rememberSession()
    {
        PreferenceStore *prefs = run(PreferenceStore::handle());
        prefs->setString("SPKey_USERNAME", "bob");
        prefs->setString("SPKey_TENANTCODE", "acme");
        QVERIFY(run(CredentialStore::write("SPKey_PASSWORD", "pw")));
        QVERIFY(run(CredentialStore::write("SPKey_TOKEN", "tok")));
        stopProcess();
        startProcess(freshSettings(scope, timeScale));
    }

    std::unique_ptr<RootView> startedView()
    {
        auto view = loadRootView();
        view->state->initState();
        [&] { QVERIFY(waitUntil([&] { return view->currentPage() != nullptr; })); }();
        return view;
    }

private slots:
    void init() { start(); }

    void loadingFrameUntilLanguageAndRouteAreKnown()
    {
        auto view = loadRootView();
        QVERIFY(view->window);
        QVERIFY(findItem(view->window, "loadingFrame"));
        QVERIFY(!view->navigator());
        // Nothing can navigate before the full frame stands.
        QVERIFY(!NavigatorKey::pushNamed("/log"));
        QVERIFY(!NavigatorKey::currentState());

        run(view->state->languageModel()->loadLocaleSettings());
        QVERIFY(findItem(view->window, "loadingFrame")); // the route is still unknown
        run(view->state->infoModel()->init());
        QVERIFY(waitUntil([&] { return view->currentPage() != nullptr; }));
        QVERIFY(waitUntil([&] { return !findItem(view->window, "loadingFrame"); }));
        QCOMPARE(view->currentPage()->objectName(), QStringLiteral("/login"));
        QCOMPARE(view->depth(), 1);
        QCOMPARE(NavigatorKey::currentState(), view->navigator());
    }

    void firstPageFollowsTheRememberedSession()
    {
        rememberSession();
        auto view = startedView();
        QCOMPARE(view->currentPage()->objectName(), QStringLiteral("/connect"));
        QCOMPARE(view->window->title(), QStringLiteral("Orbisgate"));
    }

    void routesOpenTheirScreensAndUnknownNamesDoNothing()
    {
        auto view = startedView();
        QVERIFY(NavigatorKey::pushNamed("/connect"));
        QVERIFY(NavigatorKey::pushNamed("/changePwd"));
        QVERIFY(waitUntil([&] { return view->currentPage()->objectName() == "/changePwd"; }));
        QCOMPARE(view->depth(), 3);
        QVERIFY(!NavigatorKey::pushNamed("/settings"));
        QCOMPARE(view->depth(), 3);
        // A page opened again is a new page with a fresh state.
        QQuickItem *first = view->currentPage();
        QVERIFY(NavigatorKey::pushNamed("/changePwd"));
        QVERIFY(waitUntil([&] { return view->depth() == 4; }));
        QVERIFY(view->currentPage() != first);
        // The login screen as the only route.
        QVERIFY(NavigatorKey::pushNamedAndRemoveAll("/login"));
        QVERIFY(waitUntil([&] { return view->depth() == 1 && view->currentPage()->objectName() == "/login"; }));
    }

    void pagesSlideLinearlyAndThePageBeneathStays_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("side"); // +1 enters from the right, -1 from the left
        QTest::newRow("/log goes in from the right") << "/log" << 1;
        QTest::newRow("/changePwd goes in from the right") << "/changePwd" << 1;
        QTest::newRow("/login comes in from the left") << "/login" << -1;
    }
    void pagesSlideLinearlyAndThePageBeneathStays()
    {
        QFETCH(QString, route);
        QFETCH(int, side);
        start(4.0); // 1.2 s slides, so positions can be sampled on a busy machine
        rememberSession();
        auto view = startedView();
        view->window->resize(400, 700);
        QQuickItem *beneath = view->currentPage();
        const qreal width = view->navigator()->width();

        QElapsedTimer clock;
        QVERIFY(NavigatorKey::pushNamed(route));
        clock.start();
        QQuickItem *page = view->currentPage();
        QVERIFY(waitUntil([&] { return clock.elapsed() >= 600; }));
        const qreal expected = side * width * (1.0 - clock.elapsed() / 1200.0);
        QVERIFY2(qAbs(page->x() - expected) < width * 0.15,
                 qPrintable(QStringLiteral("x %1, expected about %2").arg(page->x()).arg(expected)));
        QCOMPARE(beneath->x(), 0.0);
        QVERIFY(waitUntil([&] { return page->x() == 0.0; }));

        // Going back runs the same slide backwards.
        QVERIFY(NavigatorKey::pop());
        clock.restart();
        QVERIFY(waitUntil([&] { return clock.elapsed() >= 600; }));
        QVERIFY(side > 0 ? page->x() > width * 0.2 : page->x() < -width * 0.2);
        QCOMPARE(beneath->x(), 0.0);
    }

    void languageSwitchRedrawsTextsAndKeepsOpenScreens()
    {
        rememberSession();
        auto view = startedView();
        QVERIFY(NavigatorKey::pushNamed("/changePwd"));
        QVERIFY(waitUntil([&] { return view->depth() == 2; }));
        QQuickItem *changePwd = view->currentPage();

        // A text of a page, bound through the page's translator.
        QQmlComponent component(view->engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nLabel { text: parent.t(\"修改密码\") }", QUrl());
        auto *label = qobject_cast<QQuickItem *>(component.beginCreate(view->engine->rootContext()));
        QVERIFY2(label, qPrintable(component.errorString()));
        label->setParentItem(changePwd);
        component.completeCreate();
        QCOMPARE(label->property("text").toString(), QStringLiteral("Change password"));
        QCOMPARE(view->window->property("locale").value<QLocale>().language(), QLocale::English);

        run(view->state->languageModel()->switchLocale());
        QCOMPARE(label->property("text").toString(), QStringLiteral("修改密码"));
        QCOMPARE(view->window->property("locale").value<QLocale>().language(), QLocale::Chinese);
        QCOMPARE(view->depth(), 2);
        QCOMPARE(view->currentPage(), changePwd);
        delete label;
    }
};

QTEST_MAIN(TestRootFrame)
#include "tst_rootFrame.moc"
