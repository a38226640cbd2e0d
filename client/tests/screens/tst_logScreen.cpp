#include "Screens/Log/index.h"
#include "components/logManager.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "screenFixture.h"

#include <QAccessible>
#include <QTest>

using namespace TestSupport;
using namespace Screens9;

namespace {
const QString kLogKey = QStringLiteral("SPKey_FLUTTERLOG");
const QString kSeparator = QStringLiteral("\n--------------\n");
} // namespace

// The log screen in the real root view: the local log newest first and numbered, and its upload
// to the dev backend, read back there.
class TestLogScreen : public QObject {
    Q_OBJECT

    ClientFixture client;

    // A client whose local log holds exactly the given entries (oldest first) once it has started.
    bool startWithLog(const QString &lang, const QStringList &entries) {
        // The start-up writes the version check's entry; the test's log replaces everything.
        if (!client.startClient(lang) || !client.waitForVersionCheck()) {
            return false;
        }
        run(PreferenceStore::handle())->setStringList(kLogKey, entries);
        InfoModel::tenantCode = QStringLiteral("acme");
        InfoModel::username = QStringLiteral("alice");
        return true;
    }

    QStringList cardTexts() const {
        QStringList texts;
        QQuickItem *list = client.item(QStringLiteral("logList"));
        const int count = list->property("count").toInt();
        for (int number = count; number >= 1; --number) {
            QQuickItem *card = client.item(QStringLiteral("logCard%1").arg(number));
            texts << (card ? findItem(card, QStringLiteral("logCardText"))->property("text").toString()
                           : QString());
        }
        return texts;
    }

    QQuickItem *uploadButton() const { return client.item(QStringLiteral("uploadLogButton")); }

    QJsonArray uploads() {
        return client.backend->scenario("GET", QStringLiteral("/scenario/uploads"))
            .value(QStringLiteral("data"))
            .toArray();
    }

private slots:
    void initTestCase() { QVERIFY(client.startBackend()); }
    void cleanupTestCase() { client.backend.reset(); }
    void init() { client.resetBackend(); }
    void cleanup() { client.stopClient(); }

    // The cards show the entries newest first, numbered N down to 1, each entry's line feeds kept,
    // below the fixed header band.
    void showsEntriesNewestFirstAndNumbered() {
        QVERIFY(startWithLog(QStringLiteral("zh"), {"A first\nsecond line", "B", "C newest"}));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(waitUntil(
            [&] { return client.item(QStringLiteral("logList"))->property("count").toInt() == 3; }));
        QCOMPARE(cardTexts(),
                 (QStringList{"Count：3\nC newest", "Count：2\nB", "Count：1\nA first\nsecond line"}));
        QCOMPARE(findItem(client.item(QStringLiteral("logCard1")), QStringLiteral("logCardText"))
                     ->property("lineCount")
                     .toInt(),
                 3);

        QQuickItem *band = client.item(QStringLiteral("logHeaderBand"));
        QQuickItem *newest = client.item(QStringLiteral("logCard3"));
        const qreal bandBottom = band->mapToScene(QPointF(0, band->height())).y();
        QVERIFY(newest->mapToScene(QPointF(0, 0)).y() >= bandBottom);
        QCOMPARE(client.item(QStringLiteral("logTitle"))->property("text").toString(),
                 QStringLiteral("日志详情"));
        QCOMPARE(QAccessible::queryAccessibleInterface(uploadButton())->text(QAccessible::Name),
                 QStringLiteral("上报日志"));
    }

    void emptyLogShowsOnlyTheHeader_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("caption");
        QTest::newRow("zh") << "zh"
                            << "日志详情"
                            << "上报日志";
        QTest::newRow("en") << "en"
                            << "Log Details"
                            << "Report Log";
    }
    // With an empty log only the bars show; the upload sends the empty text and still succeeds.
    void emptyLogShowsOnlyTheHeader() {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, caption);
        QVERIFY(startWithLog(lang, {}));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(waitForTaskEnd("LogScreenState.loadEntries"));
        QCOMPARE(client.item(QStringLiteral("logList"))->property("count").toInt(), 0);
        QCOMPARE(client.item(QStringLiteral("logTitle"))->property("text").toString(), title);
        QCOMPARE(client.item(QStringLiteral("uploadLogCaption"))->property("text").toString(), caption);

        OverlayRecorder overlay;
        QVERIFY(client.click(uploadButton()));
        QVERIFY(waitUntil([&] { return !overlay.texts(LoadingOverlay::Kind::Success).isEmpty(); }));
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Success), QStringList{QStringLiteral("Success")});
        const QJsonArray sent = uploads();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(QStringLiteral("logStr")).toString(), QString());
    }

    // The upload: the log read afresh, newest first, each entry numbered and on one line, the
    // entries separated by a line of hyphens, with the client's identity; the spinner while it is
    // under way, then "Success".
    void uploadSendsTheWholeLogOnOneLinePerEntry() {
        QVERIFY(startWithLog(QStringLiteral("en"), {"A one\nA two", "B", "C one\nC two\n"}));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(waitUntil(
            [&] { return client.item(QStringLiteral("logList"))->property("count").toInt() == 3; }));
        // Written after the screen opened: not shown, but uploaded.
        run(PreferenceStore::handle())->setStringList(kLogKey, {"A one\nA two", "B", "C one\nC two\n", "D"});

        QVERIFY(client.addFault(kUploadPath, {{"delayMs", 200}}));
        OverlayRecorder overlay;
        QVERIFY(client.pressAccessibly(uploadButton()));
        QVERIFY(waitUntil([&] { return !overlay.texts(LoadingOverlay::Kind::Success).isEmpty(); }));
        QCOMPARE(overlay.shown.first().kind, LoadingOverlay::Kind::Loading);
        QCOMPARE(overlay.shown.first().text, QStringLiteral("loading..."));
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Success), QStringList{QStringLiteral("Success")});
        QCOMPARE(client.item(QStringLiteral("logList"))->property("count").toInt(), 3);

        const QJsonArray sent = uploads();
        QCOMPARE(sent.size(), 1);
        const QJsonObject upload = sent.first().toObject();
        const QString expected = QStringLiteral("Count：4 | D") + kSeparator +
                                 QStringLiteral("Count：3 | C one | C two | ") + kSeparator +
                                 QStringLiteral("Count：2 | B") + kSeparator +
                                 QStringLiteral("Count：1 | A one | A two");
        QCOMPARE(upload.value(QStringLiteral("logStr")).toString(), expected);
        QCOMPARE(upload.value(QStringLiteral("version")).toString(), QStringLiteral("24.1.1"));
        QCOMPARE(upload.value(QStringLiteral("osType")).toString(), InfoModel::osType);
        QCOMPARE(upload.value(QStringLiteral("clientId")).toString(), QStringLiteral("test-machine-guid"));
        QCOMPARE(upload.value(QStringLiteral("osDetail")).toString(), InfoModel::sysVersion);
        QVERIFY(!InfoModel::sysVersion.isEmpty());
        QCOMPARE(upload.value(QStringLiteral("username")).toString(), QStringLiteral("acmealice"));
    }

    // Every press starts its own upload, even while one is under way.
    void everyPressStartsAnUpload() {
        QVERIFY(startWithLog(QStringLiteral("zh"), {"only entry"}));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(client.addFault(kUploadPath, {{"delayMs", 200}, {"count", 2}}));
        OverlayRecorder overlay;
        // The second press comes while the spinner covers the window: through the keyboard or a
        // screen reader, as a tap would only dismiss the spinner.
        QVERIFY(client.pressAccessibly(uploadButton()));
        QVERIFY(client.pressAccessibly(uploadButton()));
        QVERIFY(waitUntil([&] { return uploads().size() == 2; }));
        QVERIFY(waitUntil([&] { return overlay.texts(LoadingOverlay::Kind::Success).size() == 2; }));
    }

    void failedUploadShowsNoSuccess_data() {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("no network") << QJsonObject{{"reset", true}, {"count", 10}}
                                    << QStringLiteral("网络竟然崩溃了");
        QTest::newRow("code not 0") << QJsonObject{{"code", 123}, {"msg", "refused"}} << QString();
    }
    // A failed upload shows the pipeline's toast, if any, and never "Success". (The HTTP client
    // sends a request again a few times when a kept-alive connection breaks, so the reset is
    // planned for more attempts than it makes.)
    void failedUploadShowsNoSuccess() {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        QVERIFY(startWithLog(QStringLiteral("zh"), {"entry"}));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(client.addFault(kUploadPath, fault));
        OverlayRecorder overlay;
        QVERIFY(client.click(uploadButton()));
        QVERIFY(client.waitForLogEntry(QStringLiteral("发送日志")));
        QVERIFY(waitForTaskEnd("LogScreenState.upload")); // the answer has been handled
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Success), QStringList());
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Error),
                 error.isEmpty() ? QStringList() : QStringList{error});
    }

    // A tap anywhere dismisses the spinner of an upload that the backend holds back, without
    // reaching the button beneath it; the next tap reaches the screen while the upload is still
    // under way, and the upload still completes.
    void tapDismissesTheSpinnerOfAStalledUpload() {
        // Longer than the taps below take, even in a sanitized build on a busy machine: the test
        // checks that its answer came after them.
        constexpr int kStallMs = 4000;
        constexpr std::chrono::seconds kAnswerLimit{60};
        QVERIFY(startWithLog(QStringLiteral("en"), {"entry"}));
        QVERIFY(LoadingOverlay::instance()->dismissOnTap());
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(client.addFault(kUploadPath, {{"delayMs", kStallMs}}));
        OverlayRecorder overlay;
        QVERIFY(client.click(uploadButton()));
        QVERIFY(
            waitUntil([] { return LoadingOverlay::instance()->kind() == LoadingOverlay::Kind::Loading; }));

        QVERIFY(client.click(uploadButton())); // the tap lands on the spinner's layer
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::None);
        QVERIFY(client.click(client.item(QStringLiteral("backButton"))));
        QVERIFY(waitUntil([&] { return client.route() != QLatin1String("/log"); }));
        // Nothing but the spinner yet: the upload is still held back (and the tap started no other).
        QVERIFY2(overlay.shown.size() == 1,
                 "the overlay showed more than the spinner before the taps were done");

        QVERIFY(
            waitUntil([&] { return !overlay.texts(LoadingOverlay::Kind::Success).isEmpty(); }, kAnswerLimit));
        QVERIFY(waitForTaskEnd("LogScreenState.upload"));
        QCOMPARE(overlay.shown.size(), 2);
        QCOMPARE(overlay.shown.constFirst().kind, LoadingOverlay::Kind::Loading);
        QCOMPARE(overlay.shown.constLast().text, QStringLiteral("Success"));
        QCOMPARE(uploads().size(), 1); // the tap on the spinner started no upload of its own
    }

    // An upload under way when the screen is left still completes and shows its toast.
    void uploadOutlivesTheScreen() {
        QVERIFY(startWithLog(QStringLiteral("zh"), {"entry"}));
        QVERIFY(client.open(QStringLiteral("/log")));
        QVERIFY(client.addFault(kUploadPath, {{"delayMs", 200}}));
        OverlayRecorder overlay;
        QVERIFY(client.click(uploadButton()));
        QVERIFY(client.pressAccessibly(client.item(QStringLiteral("backButton"))));
        QVERIFY(waitUntil([&] { return client.route() != QLatin1String("/log"); }));
        QVERIFY(waitUntil([&] { return overlay.texts(LoadingOverlay::Kind::Success).size() == 1; }));
        QCOMPARE(uploads().size(), 1);
    }
};

QTEST_MAIN(TestLogScreen)
#include "tst_logScreen.moc"
