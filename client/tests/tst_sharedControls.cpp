/*
 * Builds small QML snippets into a live window and checks the sizes, visibility, clicks and
 * accessible names that result. init() sets up a fresh process state, engine and exposed window
 * before each test and cleanup() takes them down after it, so create() works only in between. The
 * overlay tests set state through LoadingOverlay's static functions and read it back from its
 * shared instance and from an OverlayLayer item. The button test drives a controller that it hands
 * to QML as a context property.
 */
#include "components/loadingOverlay.h"
#include "components/progressButtonController.h"
#include "model/Language.h"
#include "testSupport.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

// The shared controls in a real window: the line-fitting layout, the loading overlay and the
// button with a progress state.
class TestSharedControls : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;

    QQuickItem *create(const QByteArray &qml) {
        QQmlComponent component(engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Orbisgate\n" + qml, QUrl());
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        // Until now the item has no parent; this puts it in the window, where anchors.fill: parent
        // gets a size and clicks can arrive.
        item->setParentItem(window->contentItem());
        return item;
    }

private slots:
    void init() {
        startProcess(freshSettings(uniqueScope(QStringLiteral("controls"))));
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        // The overlay's state is shared by the whole process, so a toast left showing would turn
        // up in the next test.
        LoadingOverlay::dismiss();
        window.reset();
        engine.reset();
    }

    void layoutBuilderScalesWideLinesInsteadOfWrapping_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("short line fills the width") << "Log in" << false;
        QTest::newRow("long line shrinks as a whole")
            << "Headquarters Branch Agile Internet, a line far wider than the space it is given" << true;
    }
    void layoutBuilderScalesWideLinesInsteadOfWrapping() {
        QFETCH(QString, text);
        QFETCH(bool, shrinks);
        QQuickItem *builder = create(QByteArrayLiteral("MyLayoutBuilder { width: 200; height: 40\n"
                                                       "  Text { objectName: 'line'; wrapMode: Text.Wrap;"
                                                       " font.pixelSize: 20; text: '") +
                                     text.toUtf8() + "' } }");
        QVERIFY(builder);
        QQuickItem *line = findItem(builder, "line");
        QVERIFY(line);
        // Wrapping is on, so a single line shows that the long text was laid out wider than the
        // builder's 200 pixels.
        QCOMPARE(line->property("lineCount").toInt(), 1);
        // width() ignores the scale, while the mapped rectangle includes it: a line laid out 800
        // wide and scaled by 0.25 is shown 200 wide.
        const QRectF shown = line->mapRectToItem(builder, QRectF(0, 0, line->width(), line->height()));
        if (shrinks) {
            QVERIFY(line->scale() < 1.0);
            QVERIFY(line->width() > builder->width());
            QVERIFY(shown.width() <= builder->width() + 0.5);
            QVERIFY(shown.left() >= -0.5);
        } else {
            QCOMPARE(line->scale(), 1.0);
            QCOMPARE(line->width(), builder->width()); // laid out at the full width on offer
        }
        QVERIFY(qAbs(shown.center().x() - builder->width() / 2) < 0.5); // centred
    }

    void overlayShowsOneAtATimeAndClosesItself() {
        QQuickItem *layer = create("OverlayLayer { anchors.fill: parent }");
        QVERIFY(layer);
        LoadingOverlay::showLoading("loading...");
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::Loading);
        LoadingOverlay::showError("网络竟然崩溃了");
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::Error);
        QCOMPARE(findItem(layer, "overlayText")->property("text").toString(),
                 QStringLiteral("网络竟然崩溃了"));
        QVERIFY(findItem(layer, "overlayIcon")->isVisible());
        // The error toast closes by itself after its 2 s (on the test's shortened clock).
        QVERIFY(waitUntil([] { return LoadingOverlay::instance()->kind() == LoadingOverlay::Kind::None; }));
        // The layer may stay visible for a moment after the kind has become None, so its hiding is
        // awaited separately.
        QVERIFY(waitUntil([&] { return !layer->isVisible(); }));

        LoadingOverlay::showSuccess("Success", std::chrono::milliseconds(1000));
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::Success);
        QVERIFY(waitUntil([] { return LoadingOverlay::instance()->kind() == LoadingOverlay::Kind::None; }));
    }

    void overlayMadeWhileShowingShowsWhatShows_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("loading") << int(LoadingOverlay::Kind::Loading);
        QTest::newRow("error") << int(LoadingOverlay::Kind::Error);
    }
    // The overlay is shown before the layer exists, so the layer has to take its text and icon
    // from the current state; one that only reacted to changes would miss them.
    void overlayMadeWhileShowingShowsWhatShows() {
        QFETCH(int, kind);
        if (kind == int(LoadingOverlay::Kind::Loading)) {
            LoadingOverlay::showLoading("loading...");
        } else {
            LoadingOverlay::showError("网络竟然崩溃了");
        }
        QQuickItem *layer = create("OverlayLayer { anchors.fill: parent }");
        QVERIFY(layer);
        QVERIFY(layer->isVisible());
        const QString expected = kind == int(LoadingOverlay::Kind::Loading) ? "loading..." : "网络竟然崩溃了";
        QCOMPARE(findItem(layer, "overlayText")->property("text").toString(), expected);
        QCOMPARE(findItem(layer, "overlayIcon")->isVisible(), kind == int(LoadingOverlay::Kind::Error));
    }

    void tapDismissesOverlayAndDoesNotReachTheScreen() {
        configLoading();
        QQuickItem *screen =
            create("Button { objectName: 'beneath'; anchors.fill: parent; property int presses: 0;"
                   " onClicked: presses++ }");
        // The layer is stacked above the button and both fill the window, so a click at (20, 20)
        // falls within the two.
        QQuickItem *layer = create("OverlayLayer { anchors.fill: parent; z: 10 }");
        QVERIFY(screen && layer);
        LoadingOverlay::showLoading("loading...");
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::None);
        QCOMPARE(screen->property("presses").toInt(), 0);
        // With nothing showing, taps reach the screen again.
        QVERIFY(waitUntil([&] { return !layer->isVisible(); }));
        // Sent only once the layer is hidden; earlier, the layer could still take the click from
        // the button.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(screen->property("presses").toInt(), 1);
    }

    void progressButtonSpinsStaysPressableAndIsAccessible() {
        ProgressButtonController controller;
        LanguageModel language;
        Language::lang = QStringLiteral("zh");
        // The names used in the snippet's bindings must be in the root context before create()
        // evaluates them.
        engine->rootContext()->setContextProperty("testController", &controller);
        engine->rootContext()->setContextProperty("testLanguage", &language);
        QQuickItem *button = create("ProgressButton { width: 200; text: '登录'; controller: testController;"
                                    " t: testLanguage.t; property int presses: 0; onClicked: presses++ }");
        QVERIFY(button);
        // Fetched once and read again after start() and stop(), so the name has to follow the
        // button's state.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("登录"));
        QCOMPARE(accessible->role(), QAccessible::Button);

        controller.start();
        QVERIFY(button->property("busy").toBool());
        // While it spins, a screen reader hears that it is busy.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("登录, 处理中"));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, button->mapToScene(QPointF(10, 10)).toPoint());
        // The accessible action and the mouse click add one press each, 0 + 1 + 1 = 2, so neither
        // is blocked while the button is busy.
        QCOMPARE(button->property("presses").toInt(), 2);
        controller.stop();
        QVERIFY(!button->property("busy").toBool());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("登录"));
        Language::lang.clear();
    }
};

QTEST_MAIN(TestSharedControls)
#include "tst_sharedControls.moc"
