// Pictures of the change-password screen with its messages, the log screen with entries and both
// kinds of update dialog, in both languages at the design and the smallest window size. Run under
// Xvfb with QT_QPA_PLATFORM=xcb; the PNG files go to $SCREEN_PICTURES (default ./screen-pictures).
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "components/updateDialog/updateDialog.h"
#include "myApp.h"
#include "testSupport.h"

#include <QDir>
#include <QTest>

using namespace TestSupport;

namespace {
// The three entries differ in shape: a many-line request, a single sentence with a six-digit
// fraction of a second, and a very short one.
const QStringList kLog = {
    QStringLiteral(
        "Date：2026-12-14 09:12:05.118\nSysVersion: Debian GNU/Linux 12 (bookworm)\nContent-->\n"
        "description：登录接口\nbaseUrl：https://localhost:8443/proxy/quillora\n"
        "path：/api/vpn-users/public/auth/login\nmethod：POST\ntraceId：[5f1c2a]\ncode：0\nstatusCode：200"),
    QStringLiteral(
        "Date：2026-12-14 09:12:09.402311\nSysVersion: Debian GNU/Linux 12 (bookworm)\nContent-->\n"
        "开始通知native端连接vpn"),
    QStringLiteral(
        "Date：2026-12-14 09:40:51.007\nSysVersion: Debian GNU/Linux 12 (bookworm)\nContent-->\n退出登录"),
};
const QString kDownload = QStringLiteral("https://downloads.orbisgate.example/orbisgate-25.0.0.pkg");
} // namespace

// Each row of language and size starts its own client and saves four pictures, so a full run
// leaves 16 files. Nothing compares pixels: a row fails only when a step or a save fails, and the
// pictures are for a person to look at.
class Screens9Pictures : public QObject {
    Q_OBJECT

    QDir out;
    std::unique_ptr<RootView> view;
    // Set at the start of each row and appended by shoot(), so that rows don't overwrite each
    // other's files.
    QString suffix;

    // Searches only the navigator's current item, so a page beneath with the same object name
    // can't be picked. It needs a navigator, hence the wait for currentState() in pictures().
    QQuickItem *onPage(const QString &objectName) const {
        return findItem(NavigatorKey::currentState()->property("currentItem").value<QQuickItem *>(),
                        objectName);
    }
    // A failed QVERIFY here returns from shoot() alone: the row is marked as failed, but
    // pictures() goes on to its next step.
    void shoot(const QString &name) {
        // Gives page transitions and repaints time to finish before the window is grabbed.
        QTest::qWait(500);
        const QString path = out.filePath(name + suffix + QStringLiteral(".png"));
        QVERIFY(view->window->grabWindow().save(path));
        qInfo().noquote() << path;
    }

private slots:
    void initTestCase() {
        out.setPath(qEnvironmentVariable("SCREEN_PICTURES", QStringLiteral("screen-pictures")));
        // Creates the directory itself along with missing parents, and also succeeds when it
        // already exists.
        QVERIFY(out.mkpath(QStringLiteral(".")));
    }
    // Runs after every row, failed ones included; the view goes before the process state it was
    // started on.
    void cleanup() {
        view.reset();
        stopProcess();
    }

    void pictures_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(420, 760), QSize(320, 560)}) {
            for (const char *lang : {"zh", "en"}) {
                QTest::addRow("%s %dx%d", lang, size.width(), size.height())
                    << QString::fromLatin1(lang) << size;
            }
        }
    }
    void pictures() {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        // For example "-zh-420x760", which makes the first file changePwd-messages-zh-420x760.png.
        suffix = QStringLiteral("-%1-%2x%3").arg(lang).arg(size.width()).arg(size.height());
        startProcess(freshSettings(uniqueScope(QStringLiteral("pictures")), 0.2));
        PreferenceStore *prefs = run(PreferenceStore::handle());
        // Stored before the root view is loaded and initialised, so that the row's language is
        // there from the start.
        prefs->setString(QStringLiteral("SPKey_LOCALE"), lang);
        view = loadRootView();
        view->window->resize(size);
        view->state->initState();
        QVERIFY(waitUntil([] { return NavigatorKey::currentState() != nullptr; }));
        QTest::qWait(800); // no backend here: the version check's toast goes by
        LoadingOverlay::dismiss();
        prefs->setStringList(QStringLiteral("SPKey_FLUTTERLOG"), kLog);

        QVERIFY(NavigatorKey::pushNamed(QStringLiteral("/changePwd")));
        QTest::qWait(400);
        // Brings out three different messages at once: the old password stays empty, "abc12" is
        // one short of the six characters required, and "abc" doesn't match it.
        for (const auto &[input, text] :
             {std::pair{"newPasswordField", "abc12"}, std::pair{"repeatPasswordField", "abc"}}) {
            onPage(QLatin1String(input))->forceActiveFocus();
            // One key event carries the whole text, and the window hands it to the focused input.
            QTest::sendKeyEvent(QTest::Click, view->window, Qt::Key_unknown, QLatin1String(text),
                                Qt::NoModifier);
        }
        QQuickItem *button = onPage(QStringLiteral("changePwdButton"));
        // The messages appear only on a press. As the form fails its rules, no request goes out.
        QTest::mouseClick(view->window, Qt::LeftButton, {}, button->mapToScene(QPointF(10, 10)).toPoint());
        shoot(QStringLiteral("changePwd-messages"));

        QVERIFY(NavigatorKey::pushNamed(QStringLiteral("/log")));
        shoot(QStringLiteral("log-entries"));

        const QString notes =
            lang == QLatin1String("zh")
                ? QStringLiteral("1. 修复已知问题，提升连接稳定性。\n2. 新增自动重连。\n3. 优化日志上报。")
                : QStringLiteral("1. Fixes known issues and improves connection stability.\n"
                                 "2. Adds reconnecting by itself.\n3. Better log upload.");
        updateDialog::showUpdateDialog(true, notes, NavigatorKey::currentState(), kDownload,
                                       QStringLiteral("25.0.0"));
        shoot(QStringLiteral("update-closable"));
        QObject *closable = NavigatorKey::currentState()->findChild<QObject *>(QStringLiteral("updateModal"));
        QVERIFY(closable);
        QMetaObject::invokeMethod(closable, "close");
        // Lets the first dialog finish closing, so that it doesn't show in the next picture.
        QTest::qWait(300);
        updateDialog::showUpdateDialog(false, notes, NavigatorKey::currentState(), kDownload,
                                       QStringLiteral("25.0.0"));
        shoot(QStringLiteral("update-forced"));
    }
};

QTEST_MAIN(Screens9Pictures)
#include "screenPictures.moc"
