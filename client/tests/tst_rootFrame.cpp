#include "components/credentialStore.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "myApp.h"
#include "testSupport.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QQmlComponent>
#include <QTest>

#include <algorithm>

using namespace TestSupport;

// The real root view, offscreen: the loading frame, the first page, the routes and their slides,
// and a language switch that keeps every open screen.
class TestRootFrame : public QObject {
    Q_OBJECT

    QString scope;
    double timeScale = 0.05;

    void start(double scale = 0.05) {
        scope = uniqueScope(QStringLiteral("frame"));
        timeScale = scale;
        startProcess(freshSettings(scope, timeScale));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void rememberSession() {
        PreferenceStore *prefs = run(PreferenceStore::handle());
        prefs->setString("SPKey_USERNAME", "bob");
        prefs->setString("SPKey_TENANTCODE", "acme");
        QVERIFY(run(CredentialStore::write("SPKey_PASSWORD", "pw")));
        QVERIFY(run(CredentialStore::write("SPKey_TOKEN", "tok")));
        stopProcess();
        startProcess(freshSettings(scope, timeScale));
    }

    std::unique_ptr<RootView> startedView() {
        auto view = loadRootView();
        view->state->initState();
        [&] { QVERIFY(waitUntil([&] { return view->currentPage() != nullptr; })); }();
        return view;
    }

    // Each position the page takes while the navigator runs its slide; a move of the page beneath
    // fails the test. Returns once the navigator is no longer busy.
    static QList<qreal> slidePositions(QQuickItem *navigator, const QPointer<QQuickItem> &page,
                                       const QPointer<QQuickItem> &beneath) {
        QList<qreal> positions;
        QList<qreal> beneathMoves;
        QObject watching;
        QObject::connect(page, &QQuickItem::xChanged, &watching, [&] {
            if (page) {
                positions << page->x();
            }
        });
        QObject::connect(beneath, &QQuickItem::xChanged, &watching, [&] {
            if (beneath) {
                beneathMoves << beneath->x();
            }
        });
        [&] {
            QVERIFY2(waitUntil([&] { return !navigator->property("busy").toBool(); }),
                     "the slide never ended");
        }();
        [&] { QCOMPARE(beneathMoves, QList<qreal>()); }();
        return positions;
    }

    // Positions of a slide in (out ones reversed): each on the page's side and within one width of
    // its place, never further than the one before, some of them part of the way.
    static void checkSlide(const QList<qreal> &positions, int side, qreal width, const char *way) {
        qreal before = width;
        bool partway = false;
        for (const qreal x : positions) {
            const qreal distance = side * x;
            QVERIFY2(distance >= 0 && distance <= width,
                     qPrintable(QStringLiteral("slide %1: x %2 is off the page's side").arg(way).arg(x)));
            QVERIFY2(
                distance <= before,
                qPrintable(QStringLiteral("slide %1: x %2 after %3").arg(way).arg(x).arg(side * before)));
            before = distance;
            partway = partway || (distance > 0 && distance < width);
        }
        QVERIFY2(partway,
                 qPrintable(QStringLiteral("slide %1 jumped: %2 positions").arg(way).arg(positions.size())));
    }

private slots:
    void init() { start(); }

    void loadingFrameUntilLanguageAndRouteAreKnown() {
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

    void firstPageFollowsTheRememberedSession() {
        rememberSession();
        auto view = startedView();
        QCOMPARE(view->currentPage()->objectName(), QStringLiteral("/connect"));
        QCOMPARE(view->window->title(), QStringLiteral("Orbisgate"));
        // The window and the taskbar show the client's icon, at both densities.
        const QIcon icon = QGuiApplication::windowIcon();
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
        QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
                 QImage(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32.png"))
                     .convertToFormat(QImage::Format_ARGB32));
    }

    void routesOpenTheirScreensAndUnknownNamesDoNothing() {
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
        QVERIFY(
            waitUntil([&] { return view->depth() == 1 && view->currentPage()->objectName() == "/login"; }));
    }

    void pagesSlideAndThePageBeneathStays_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("side"); // +1 enters from the right, -1 from the left
        QTest::newRow("/log goes in from the right") << "/log" << 1;
        QTest::newRow("/changePwd goes in from the right") << "/changePwd" << 1;
        QTest::newRow("/login comes in from the left") << "/login" << -1;
    }
    // Followed position by position as the slide sets them: the new page moves steadily from its
    // side to its place, the page beneath never moves, and going back runs the slide backwards.
    void pagesSlideAndThePageBeneathStays() {
        QFETCH(QString, route);
        QFETCH(int, side);
        start(4.0); // 1.2 s slides: many positions fall inside one even on a busy machine
        rememberSession();
        auto view = startedView();
        view->window->resize(400, 700);
        QQuickItem *navigator = view->navigator();
        QVERIFY(navigator);
        QVERIFY(waitUntil([&] { return !navigator->property("busy").toBool(); }));
        const QPointer<QQuickItem> beneath = view->currentPage();
        const qreal width = navigator->width();

        QVERIFY(NavigatorKey::pushNamed(route));
        const QPointer<QQuickItem> page = view->currentPage();
        QVERIFY(page && page != beneath);
        QVERIFY(navigator->property("busy").toBool());
        QList<qreal> positions = slidePositions(navigator, page, beneath);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(page);
        QCOMPARE(page->x(), 0.0);
        QCOMPARE(beneath->x(), 0.0);
        checkSlide(positions, side, width, "in");
        if (QTest::currentTestFailed()) {
            return;
        }

        // Going back runs the same slide backwards.
        QVERIFY(NavigatorKey::pop());
        QVERIFY(navigator->property("busy").toBool());
        positions = slidePositions(navigator, page, beneath);
        if (QTest::currentTestFailed()) {
            return;
        }
        std::reverse(positions.begin(), positions.end());
        checkSlide(positions, side, width, "out");
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(beneath);
        QCOMPARE(beneath->x(), 0.0);
        QCOMPARE(view->currentPage(), beneath.data());
    }

    void languageSwitchRedrawsTextsAndKeepsOpenScreens() {
        rememberSession();
        auto view = startedView();
        QVERIFY(NavigatorKey::pushNamed("/changePwd"));
        QVERIFY(waitUntil([&] { return view->depth() == 2; }));
        QQuickItem *changePwd = view->currentPage();

        // A text of a page, bound through the page's translator.
        QQmlComponent component(view->engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nLabel { text: parent.t(\"修改密码\") }",
                          QUrl());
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
