#include "Screens/ChangePwd/index.h"
#include "Screens/Connect/index.h"
#include "components/api.h"
#include "components/async.h"
#include "components/navigatorKey.h"
#include "components/updateDialog/updateDialog.h"
#include "model/Info.h"
#include "model/Language.h"
#include "screenFixture.h"

#include <QAccessible>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;
using namespace Screens9;

namespace {
const QString kNotesZh = QStringLiteral("修复已知问题。");
const QString kNotesEn = QStringLiteral("Fixes known issues.");
const QString kDownload = QStringLiteral("https://downloads.orbisgate.example/orbisgate-25.0.0.pkg");
const QString kTenant = QStringLiteral("acme");
const QString kUser = QStringLiteral("bob");
const QString kPassword = QStringLiteral("first-pw1");

QJsonObject policy(const QJsonObject &flags) {
    QJsonObject body{{"lastVersion", "25.0.0"},
                     {"minimumVersion", "24.0.0"},
                     {"content", kNotesZh},
                     {"contentEn", kNotesEn},
                     {"fileUrl", kDownload}};
    for (auto it = flags.begin(); it != flags.end(); ++it) {
        body.insert(it.key(), it.value());
    }
    return body;
}
} // namespace

// The version check at start against the dev backend's version policy, and the update dialog it
// opens above the first screen.
class TestUpdateDialog : public QObject {
    Q_OBJECT

    ClientFixture client;

    bool setPolicy(const QJsonObject &flags) {
        return client.scenario("POST", QStringLiteral("/scenario/version-policy/%1").arg(InfoModel::osType),
                               policy(flags));
    }

    QObject *dialog() const {
        QQuickItem *navigator = client.view ? client.view->navigator() : nullptr;
        return navigator ? navigator->findChild<QObject *>(QStringLiteral("updateModal")) : nullptr;
    }
    // Shown, whether or not its entrance has finished.
    bool dialogOpen() const { return dialog() && dialog()->property("visible").toBool(); }

    // Starts a client and waits until its version check has been answered and handled.
    // Starts a client and waits until its version check has been handled and a dialog it opened
    // has finished its entrance.
    bool startAndCheck(const QString &lang) {
        return client.startClient(lang) && client.waitForVersionCheck() &&
               waitUntil([&] { return !dialog() || dialog()->property("opened").toBool(); });
    }

    QString text(const QString &objectName) const {
        return client.item(objectName)->property("text").toString();
    }

private slots:
    void initTestCase() { QVERIFY(client.startBackend()); }
    void cleanupTestCase() { client.backend.reset(); }
    void init() {
        client.resetBackend();
        // A layout that depends on itself (the notes' scroll bar and their padding did) is logged
        // as a binding loop each time the dialog opens: none may be.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop")));
    }
    void cleanup() { client.stopClient(); }

    // The version check starts while the client's state loads, before the first route is
    // decided, and once per start however often the frame is built again.
    void versionCheckStartsWithTheStateOncePerStart() {
        QVERIFY(setPolicy({{"enable", true}, {"notify", false}}));
        int checksRunningAtFirstRoute = -1;
        client.beforeLoading = [&](RootView &view) {
            InfoModel *model = view.state->findChild<InfoModel *>();
            QVERIFY(model);
            QObject::connect(model, &InfoModel::changed, model, [&] {
                if (checksRunningAtFirstRoute < 0)
                    checksRunningAtFirstRoute = Async::runningCount("checkVersion");
            });
        };
        const bool started = startAndCheck(QStringLiteral("en"));
        client.beforeLoading = nullptr;
        QVERIFY(started);
        QCOMPARE(checksRunningAtFirstRoute, 1);
        // A language switch builds the frame again; the check does not run again.
        run(client.view->state->languageModel()->switchLocale());
        QVERIFY(waitUntil([] { return Language::lang == QLatin1String("zh"); }));
        QVERIFY(answerOfLaterRequest()); // a version check of the test's own, answered after any the switch
                                         // set off
        QCOMPARE(
            client.backend->requests(QStringLiteral("/proxy/quillora/api/app-ver-settings/public/check/v1"))
                .size(),
            2);
    }

    void branches_data() {
        QTest::addColumn<QJsonObject>("flags");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("closable");
        QTest::newRow("not enabled") << QJsonObject{{"enable", false}, {"notify", false}} << true << false;
        QTest::newRow("not enabled, newer offered")
            << QJsonObject{{"enable", false}, {"notify", true}} << true << false;
        QTest::newRow("notify") << QJsonObject{{"enable", true}, {"notify", true}} << true << true;
        QTest::newRow("neither") << QJsonObject{{"enable", true}, {"notify", false}} << false << false;
        // Without fixed flags the backend compares versions: 24.1.1 is below 25.0.0 but enabled.
        QTest::newRow("by version numbers") << QJsonObject{} << true << true;
    }
    // Each branch of the answer: a dialog that cannot be closed, one that can, or none.
    void branches() {
        QFETCH(QJsonObject, flags);
        QFETCH(bool, shown);
        QFETCH(bool, closable);
        QVERIFY(setPolicy(flags));
        QVERIFY(startAndCheck(QStringLiteral("zh")));
        QCOMPARE(dialogOpen(), shown);
        if (shown) {
            QCOMPARE(client.item(QStringLiteral("updateModalClose")) != nullptr, closable);
            QCOMPARE(text(QStringLiteral("updateModalVersion")), QStringLiteral("25.0.0"));
            QCOMPARE(text(QStringLiteral("updateModalTitle")), QStringLiteral("发现新版本"));
            QCOMPARE(client.item(QStringLiteral("updateModalButton"))->property("text").toString(),
                     QStringLiteral("立即更新"));
        }
    }

    // A dialog that cannot be closed refuses back requests and barrier taps alike.
    void disabledVersionDialogCannotBeClosed() {
        QVERIFY(setPolicy({{"enable", false}, {"notify", false}}));
        QVERIFY(startAndCheck(QStringLiteral("en")));
        QVERIFY(dialogOpen());
        QTest::keyClick(client.view->window, Qt::Key_Escape);
        QTest::keyClick(client.view->window, Qt::Key_Back);
        QTest::mouseClick(client.view->window, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(client.view->window, Qt::LeftButton, {},
                          QPoint(5, client.view->window->height() - 5));
        // A frame drawn after the events: a close they had started would be running its exit by now.
        QVERIFY(client.nextFrame());
        QVERIFY(dialogOpen());
        QVERIFY(dialog()->property("opened").toBool());
        QCOMPARE(client.route(), QStringLiteral("/login"));
    }

    // A closable dialog: barrier taps leave it; its close button (by click or by the accessibility
    // interface) closes it, and the screen beneath is as it was.
    void notifyDialogClosesByItsButton_data() {
        // How the button is pressed: a click, the accessibility interface, or a key while it has
        // the keyboard focus.
        QTest::addColumn<QString>("press");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("accessible press") << QStringLiteral("accessible");
        QTest::newRow("space") << QStringLiteral("space");
        QTest::newRow("return") << QStringLiteral("return");
        QTest::newRow("keypad enter") << QStringLiteral("enter");
    }
    void notifyDialogClosesByItsButton() {
        QFETCH(QString, press);
        QVERIFY(setPolicy({{"enable", true}, {"notify", true}}));
        QVERIFY(startAndCheck(QStringLiteral("en")));
        QVERIFY(dialogOpen());
        QQuickItem *pageBefore = client.page();
        QTest::mouseClick(client.view->window, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(client.nextFrame());
        QVERIFY(dialogOpen());
        QVERIFY(dialog()->property("opened").toBool());

        QQuickItem *close = client.item(QStringLiteral("updateModalClose"));
        QVERIFY(close);
        QCOMPARE(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name),
                 QStringLiteral("Close"));
        if (press == QLatin1String("click")) {
            QVERIFY(client.click(close));
        } else if (press == QLatin1String("accessible")) {
            QVERIFY(client.pressAccessibly(close));
        } else {
            const QHash<QString, Qt::Key> keys{{QStringLiteral("space"), Qt::Key_Space},
                                               {QStringLiteral("return"), Qt::Key_Return},
                                               {QStringLiteral("enter"), Qt::Key_Enter}};
            close->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(close->hasActiveFocus());
            QTest::keyClick(client.view->window, keys.value(press));
        }
        QVERIFY(waitUntil([&] { return dialog() == nullptr; }));
        QCOMPARE(client.page(), pageBefore);
        QCOMPARE(client.view->depth(), 1);
    }

    void notesFollowTheLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::newRow("zh") << "zh" << kNotesZh << "发现新版本"
                            << "立即更新";
        QTest::newRow("en") << "en" << kNotesEn << "New version found"
                            << "Update immediately";
    }
    void notesFollowTheLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, notes);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QVERIFY(setPolicy({{"enable", true}, {"notify", true}}));
        QVERIFY(startAndCheck(lang));
        QVERIFY(dialogOpen());
        QCOMPARE(text(QStringLiteral("updateModalNotes")), notes);
        QCOMPARE(text(QStringLiteral("updateModalTitle")), title);
        QCOMPARE(client.item(QStringLiteral("updateModalButton"))->property("text").toString(), button);
    }

    // The update button opens the download address each time and never spins; the dialog stays.
    // Long notes scroll inside their box, which keeps its size.
    void updateButtonOpensTheAddressEachTime() {
        QString longNotes;
        for (int line = 1; line <= 30; ++line) {
            longNotes += QStringLiteral("第%1条：修复已知问题。\n").arg(line);
        }
        QVERIFY(client.scenario("POST", QStringLiteral("/scenario/version-policy/%1").arg(InfoModel::osType),
                                QJsonObject{{"lastVersion", "25.0.0"},
                                            {"minimumVersion", "24.0.0"},
                                            {"content", longNotes},
                                            {"contentEn", "x"},
                                            {"fileUrl", kDownload},
                                            {"enable", false}}));
        UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("http")});
        QVERIFY(startAndCheck(QStringLiteral("zh")));
        QVERIFY(dialogOpen());

        QQuickItem *update = client.item(QStringLiteral("updateModalButton"));
        QVERIFY(client.click(update));
        QVERIFY(client.pressAccessibly(update));
        QVERIFY(client.click(update));
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(kDownload), QUrl(kDownload), QUrl(kDownload)}));
        QVERIFY(!update->property("busy").toBool());
        QVERIFY(!updateDialog::_btnController()->busy());
        QVERIFY(dialogOpen());

        QQuickItem *box = client.item(QStringLiteral("updateModalNotesBox"));
        QCOMPARE(box->height(), 60.0);
        QVERIFY(box->property("contentHeight").toReal() > 60);
        QCOMPARE(client.item(QStringLiteral("updateModalBody"))->height(), 180.0);
    }

    void onlyWebAddressesAreOpened_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << kDownload << true;
        QTest::newRow("http") << "http://downloads.orbisgate.example/a.pkg" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("other scheme") << "smb://downloads.orbisgate.example/share/a.pkg" << false;
        QTest::newRow("no scheme") << "downloads.orbisgate.example/a.pkg" << false;
        QTest::newRow("not an address") << "http://exa mple.com/\x01" << false;
        QTest::newRow("empty") << "" << false;
    }
    // The address comes from the network: the launcher only ever gets a web address.
    void onlyWebAddressesAreOpened() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        UrlCatcher catcher(
            {QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"), QStringLiteral("smb")});
        QCOMPARE(updateDialog::launchDownload(address), opened);
        QCOMPARE(catcher.opened.size(), opened ? 1 : 0);
    }

    void answersWithoutADialog_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("no data") << R"({"code":0,"msg":""})";
        QTest::newRow("flags absent")
            << R"({"code":0,"msg":"","data":{"lastVersion":"25.0.0","content":"a","contentEn":"b","fileUrl":"https://a.example/x"}})";
        QTest::newRow("flags as texts")
            << R"({"code":0,"msg":"","data":{"enable":"false","notify":"true","lastVersion":"25.0.0","content":"a","contentEn":"b","fileUrl":"https://a.example/x"}})";
        QTest::newRow("no address")
            << R"({"code":0,"msg":"","data":{"enable":false,"lastVersion":"25.0.0","content":"a","contentEn":"b"}})";
        QTest::newRow("no version")
            << R"({"code":0,"msg":"","data":{"notify":true,"content":"a","contentEn":"b","fileUrl":"https://a.example/x"}})";
        QTest::newRow("no notes of the language")
            << R"({"code":0,"msg":"","data":{"notify":true,"lastVersion":"25.0.0","content":"a","fileUrl":"https://a.example/x"}})";
        QTest::newRow("notes not a text")
            << R"({"code":0,"msg":"","data":{"notify":true,"lastVersion":"25.0.0","contentEn":5,"fileUrl":"https://a.example/x"}})";
    }
    // An answer without the members its branch reads opens no dialog (the client is in English,
    // so its notes are "contentEn").
    void answersWithoutADialog() {
        QFETCH(QString, body);
        QVERIFY(client.addFault(kVersionPath, {{"body", body}}));
        QVERIFY(startAndCheck(QStringLiteral("en")));
        QVERIFY(dialog() == nullptr);
        QCOMPARE(client.route(), QStringLiteral("/login"));
    }

    // A failed check shows the pipeline's toast and no dialog.
    void failedCheckOpensNoDialog() {
        QVERIFY(setPolicy({{"enable", false}}));
        QVERIFY(client.addFault(kVersionPath, {{"status", 503}}));
        OverlayRecorder overlay;
        QVERIFY(startAndCheck(QStringLiteral("en")));
        QVERIFY(dialog() == nullptr);
        QCOMPARE(overlay.texts(LoadingOverlay::Kind::Error),
                 QStringList{QStringLiteral("Unknown mistake\nCode:503")});
    }

    // An answer handled while no full frame stands opens no dialog, then or later.
    void answerBeforeTheFullFrameOpensNoDialog() {
        QVERIFY(setPolicy({{"enable", false}}));
        ClientSettings settings = freshSettings(uniqueScope(QStringLiteral("noframe")));
        settings.backendHost = client.backend->host();
        settings.extraCaPath = client.pki.trustedCa();
        startProcess(settings);
        InfoModel model;
        QVERIFY(NavigatorKey::currentState() == nullptr);
        run(model.checkVersion());
        QCOMPARE(client.backend->requests(kVersionPath).size(), 1);

        // The frame that comes later gets its own check; with nothing offered it shows nothing,
        // and the earlier answer is not replayed.
        QVERIFY(setPolicy({{"enable", true}, {"notify", false}}));
        QVERIFY(startAndCheck(QStringLiteral("zh")));
        QVERIFY(dialog() == nullptr);
    }

    // The loading overlay stands above the dialog: its panel is drawn over the dialog's card, and
    // a tap on it closes it without reaching the dialog's button beneath; the next tap does.
    void overlayStandsAboveTheDialog() {
        QVERIFY(setPolicy({{"enable", false}, {"notify", false}}));
        UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("http")});
        QVERIFY(startAndCheck(QStringLiteral("en")));
        QVERIFY(dialogOpen());
        QQuickItem *card = client.item(QStringLiteral("updateModalBody"));
        QQuickItem *update = client.item(QStringLiteral("updateModalButton"));
        QVERIFY(card && update);
        // A point in the gap between the card's title and its notes: plain white card.
        const QPointF probe = card->mapToScene(QPointF(card->width() / 2, 46));
        const auto shade = [&] {
            const QImage frame = client.view->window->grabWindow();
            const QPoint pixel = (probe * frame.devicePixelRatio()).toPoint();
            return qGray(frame.pixel(pixel));
        };
        QVERIFY2(shade() > 200, "the probe point does not show the white card");

        LoadingOverlay::showLoading(QStringLiteral("loading..."));
        QQuickItem *layer = client.item(QStringLiteral("overlay"));
        QQuickItem *panel = client.item(QStringLiteral("overlayPanel"));
        QVERIFY(layer && panel);
        QVERIFY(waitUntil([&] { return layer->opacity() == 1.0; }));
        const QRectF panelArea = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        QVERIFY(panelArea.contains(probe));
        const int shown = shade();
        QVERIFY2(shown < 100,
                 qPrintable(QStringLiteral("the panel is not drawn over the card (grey %1)").arg(shown)));

        QVERIFY(client.click(update));
        QCOMPARE(LoadingOverlay::instance()->kind(), LoadingOverlay::Kind::None);
        QCOMPARE(catcher.opened, QList<QUrl>());
        QVERIFY(waitUntil([&] { return !layer->isVisible(); }));
        QVERIFY(client.click(update));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(kDownload)});
        QVERIFY(dialogOpen());
    }

    void closableDialogGoesWithTheRoutes_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("closable");
        for (const char *cause : {"lost login", "sign-out", "password change"}) {
            QTest::addRow("%s, closable", cause) << QString::fromLatin1(cause) << true;
            QTest::addRow("%s, cannot be closed", cause) << QString::fromLatin1(cause) << false;
        }
    }
    // When every route is replaced by the login screen, a dialog with a close button goes with
    // the routes it stood over; one that cannot be closed stays open above the login screen.
    void closableDialogGoesWithTheRoutes() {
        QFETCH(QString, cause);
        QFETCH(bool, closable);
        // Password hashing on the backend is slow by design; the change waits for it.
        constexpr std::chrono::seconds kReplaceLimit{30};
        QVERIFY(client.createUser(kTenant, kUser, kPassword)); // back to the first password
        QVERIFY(setPolicy(closable ? QJsonObject{{"enable", true}, {"notify", true}}
                                   : QJsonObject{{"enable", false}, {"notify", false}}));
        QVERIFY(startAndCheck(QStringLiteral("en")));
        QVERIFY(dialogOpen());
        const std::optional<ClientFixture::Session> session = client.signIn(kTenant, kUser, kPassword);
        QVERIFY(session);
        ClientFixture::useSession(*session);
        QVERIFY(client.open(QStringLiteral("/connect")));

        if (cause == QLatin1String("lost login")) {
            QVERIFY(client.scenario(
                "POST", QStringLiteral("/scenario/users/%1/%2/revoke-sessions").arg(kTenant, kUser)));
            QVERIFY(!run(Api::getConnectCount()).has_value());
        } else if (cause == QLatin1String("sign-out")) {
            auto *state = client.page()->findChild<ConnectScreenState *>(QStringLiteral("connectState"));
            QVERIFY(state);
            state->signOut();
        } else {
            QVERIFY(client.open(QStringLiteral("/changePwd")));
            auto *state = client.page()->findChild<ChangePwdScreenState *>();
            QVERIFY(state);
            state->oldPassword = kPassword;
            state->newPassword = QStringLiteral("Second22");
            state->submit();
        }
        QVERIFY(waitUntil(
            [&] {
                return client.route() == QLatin1String("/login") && client.view->depth() == 1 &&
                       !client.view->navigator()->property("busy").toBool();
            },
            kReplaceLimit));

        if (closable) {
            QVERIFY(waitUntil([&] { return dialog() == nullptr; }));
        } else {
            // A close set off by the replacement would have begun with it: the dialog would be
            // leaving by the next frame.
            QVERIFY(client.nextFrame());
            QVERIFY(dialogOpen());
            QVERIFY(dialog()->property("opened").toBool());
        }
    }

    // The dialog scales in from nothing to full size about its centre.
    void dialogScalesIn() {
        QVERIFY(setPolicy({{"notify", true}}));
        QList<qreal> scales;
        constexpr std::chrono::seconds kEntranceLimit{20};
        // On a slowed clock (the entrance takes a second) so that the steps between are seen.
        QVERIFY(client.startClient(QStringLiteral("zh"), 5.0));
        QVERIFY(waitUntil([&] { return dialog() != nullptr; }, kEntranceLimit));
        QObject *modal = dialog();
        QVERIFY(waitUntil(
            [&] {
                scales << modal->property("scale").toReal();
                return scales.constLast() == 1.0;
            },
            kEntranceLimit));
        QVERIFY(
            std::any_of(scales.cbegin(), scales.cend(), [](qreal scale) { return scale > 0 && scale < 1; }));
        QVERIFY(std::is_sorted(scales.cbegin(), scales.cend()));
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "tst_updateDialog.moc"
