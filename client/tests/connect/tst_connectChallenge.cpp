#include "components/async.h"
#include "components/logManager.h"
#include "connectDialogCase.h"
#include "tunnelControllerTestAccess.h"

#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

// A server that asks for a one-time code, on the real connect screen against the real dev backend
// over HTTPS and the real VPN host (simulated driver, which asks when the profile has a
// static-challenge and takes one code): the dialog shows the server's prompt, and what the user
// does with it decides how the connect ends.
class TestConnectChallenge : public ConnectDialogCase {
    Q_OBJECT

    static constexpr const char *kServer = "otp.demo.orbisgate.test";
    static constexpr const char *kCode = "864209";
    static constexpr const char *kWrongCode = "111111";

    // The demo account's only server asks for a code with this prompt.
    void offerChallengeServer(const QString &prompt, bool echo) {
        offerOnlyServer(QLatin1String(kServer), QStringLiteral("动态口令 OTP"), QStringLiteral("DEMO-OTP-01"),
                        QStringLiteral("static-challenge \"%1\" %2")
                            .arg(prompt, echo ? QStringLiteral("1") : QStringLiteral("0")));
    }
    ConnectScreenState *openScreen(const QString &lang, VpnHostProcess *through = nullptr) {
        return ConnectDialogCase::openScreen(QLatin1String(kServer), lang, through);
    }
    bool dialogShown() { return shown("challengeDialogCenter"); }
    void connectUntilAsked() {
        ConnectDialogCase::connectUntilAsked("challengeDialogCenter", "challengeDialogField");
    }
    // Neither the local log nor the host's log holds the code typed.
    void verifyCodeNowhere(const QString &code) {
        const QStringList lines = run(LogManager::getLogList());
        QVERIFY(!lines.isEmpty());
        QVERIFY2(!lines.join('\n').contains(code), qPrintable(lines.join('\n')));
        QVERIFY(!host->log().contains(code));
    }

private slots:
    void initTestCase() {
        startServices({"--sim-connect-delay", "100", "--sim-challenge-code", QLatin1String(kCode)});
    }
    void cleanup() {
        view.reset();
        takeDown();
    }

    // The dialog in each language: its texts, the prompt as the server wrote it (markup shown as
    // typed), the code hidden unless the server lets it show, and names for screen readers.
    void dialogShowsThePrompt_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QStringList>("texts"); // title, placeholder, cancel, OK, show
        QTest::newRow("en, hidden") << "en"
                                    << "Enter your token code" << false
                                    << QStringList{"Verification code needed", "Enter the code", "Cancel",
                                                   "OK", "Show code"};
        QTest::newRow("zh, shown") << "zh"
                                   << "请输入 <b>动态口令</b> & PIN" << true
                                   << QStringList{"需要验证码", "请输入验证码", "取消", "确定", ""};
    }
    void dialogShowsThePrompt() {
        QFETCH(QString, lang);
        QFETCH(QString, prompt);
        QFETCH(bool, echo);
        QFETCH(QStringList, texts);
        offerChallengeServer(prompt, echo);
        QVERIFY(openScreen(lang));
        QVERIFY(!dialogShown());
        connectUntilAsked();

        QCOMPARE(textOf("challengeDialogTitle"), texts[0]);
        QCOMPARE(textOf("challengeDialogPrompt"), prompt);
        QCOMPARE(item("challengeDialogPrompt")->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem *field = item("challengeDialogField");
        QCOMPARE(field->property("placeholderText").toString(), texts[1]);
        QCOMPARE(accessibleName(field), texts[1]);
        QCOMPARE(textOf("challengeDialogCancel"), texts[2]);
        QCOMPARE(accessibleName(item("challengeDialogCancel")), texts[2]);
        QCOMPARE(textOf("challengeDialogOk"), texts[3]);
        QCOMPARE(accessibleName(item("challengeDialogCenter")), texts[0]);
        QCOMPARE(field->property("echoMode").toInt(), echo ? 0 : 2); // TextInput.Normal or Password
        QCOMPARE(item("challengeDialogEye")->isVisible(), !echo);
        QVERIFY(!item("challengeDialogOk")->isEnabled()); // nothing typed yet
        if (!echo) {
            QCOMPARE(accessibleName(item("challengeDialogEye")), texts[4]);
            press(item("challengeDialogEye"));
            QCOMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
        }
    }

    // What the user does with the dialog, in both languages: the right code brings the tunnel up;
    // a wrong one ends with the authentication toast, the button usable, and asks again on the next
    // press; Cancel (or Escape) takes the tunnel down with no failure reported. The code typed
    // reaches neither log.
    void answerDecidesTheConnect_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("code"); // empty: cancel
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<TunnelController::State>("ends");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<QString>("buttonLabel");
        using S = TunnelController::State;
        QTest::newRow("right code, OK, en")
            << "en" << kCode << false << S::Connected << QStringList{} << "Disconnect";
        QTest::newRow("right code, Enter, zh")
            << "zh" << kCode << true << S::Connected << QStringList{} << "断开";
        QTest::newRow("wrong code, Enter, en") << "en" << kWrongCode << true << S::Disconnected
                                               << QStringList{"VPN authentication failed"} << "Connect";
        QTest::newRow("wrong code, OK, zh")
            << "zh" << kWrongCode << false << S::Disconnected << QStringList{"VPN认证失败"} << "连接";
        QTest::newRow("Cancel, en") << "en"
                                    << "" << false << S::Disconnected << QStringList{} << "Connect";
        QTest::newRow("Escape, zh") << "zh"
                                    << "" << true << S::Disconnected << QStringList{} << "连接";
    }
    void answerDecidesTheConnect() {
        QFETCH(QString, lang);
        QFETCH(QString, code);
        QFETCH(bool, byKeyboard);
        QFETCH(TunnelController::State, ends);
        QFETCH(QStringList, toasts);
        QFETCH(QString, buttonLabel);
        offerChallengeServer(QStringLiteral("Enter your token code"), false);
        QVERIFY(openScreen(lang));
        connectUntilAsked();

        ErrorToasts shown;
        QSignalSpy closed(&ClientRoot::tunnel(), &TunnelController::challengeClosed);
        if (code.isEmpty()) {
            if (byKeyboard) {
                QTest::keyClick(view->window, Qt::Key_Escape);
            } else {
                press(item("challengeDialogCancel"));
            }
        } else {
            type(code);
            QCOMPARE(textOf("challengeDialogField"), code);
            QVERIFY(item("challengeDialogOk")->isEnabled());
            if (byKeyboard) {
                QTest::keyClick(view->window, Qt::Key_Return);
            } else {
                press(item("challengeDialogOk"));
            }
        }
        QCOMPARE(closed.count(), 1);
        QVERIFY(waitUntil([&] { return !dialogShown(); }));
        QCOMPARE(textOf("challengeDialogField"), QString()); // the code does not stay in the field
        QVERIFY2(waitUntil([&] { return ClientRoot::tunnel().state() == ends; }), qPrintable(host->log()));
        QVERIFY(
            waitUntil([&] { return ClientRoot::tunnel().canClick() && !ClientRoot::tunnel().checking(); }));
        QVERIFY(waitUntil([&] { return shown.texts == toasts; }));
        QCOMPARE(textOf("connectButton"), buttonLabel);
        if (!code.isEmpty()) {
            verifyCodeNowhere(code);
        }
        if (ends == TunnelController::State::Disconnected) {
            // The user can try again: the next press asks for a code again.
            connectUntilAsked();
        }
        QCOMPARE(shown.texts, toasts);
    }

    // The tunnel ends while the dialog is open (here the host's wait for the code runs out): the
    // dialog closes, and the reason is told.
    void failureClosesTheDialog() {
        offerChallengeServer(QStringLiteral("Enter your token code"), false);
        verifyTimeoutClosesTheDialog(QLatin1String(kServer), QStringLiteral("challengeDialogCenter"));
        QVERIFY(!ClientRoot::tunnel().challenge());
    }

    // The window is hidden in the tray when a connect (an auto-connect, say) meets a challenge: the
    // window comes back with the dialog, since the host waits for the user.
    void hiddenWindowComesBackForTheCode() {
        offerChallengeServer(QStringLiteral("Enter your token code"), false);
        QVERIFY(openScreen(QStringLiteral("en")));
        view->window->hide();
        QVERIFY(!view->window->isVisible());
        Async::startDetached(ClientRoot::tunnel().btnClick(false), "test connect");
        QVERIFY2(waitUntil([&] { return dialogShown() && view->window->isVisible(); }),
                 qPrintable(host->log()));
    }

    // A challenge that comes when no tunnel is coming up is stale: no dialog.
    void strayChallengeIsIgnored() {
        QVERIFY(openScreen(QStringLiteral("en")));
        QCOMPARE(ClientRoot::tunnel().state(), TunnelController::State::Disconnected);
        QSignalSpy requested(&ClientRoot::tunnel(), &TunnelController::challengeRequested);
        TunnelControllerTestAccess::dispatch(
            ClientRoot::tunnel(),
            QVariant(QVariantMap{{"type", "challenge"}, {"text", "PIN"}, {"echo", "false"}}));
        QVERIFY(postedWorkDone());
        QCOMPARE(requested.count(), 0);
        QVERIFY(!dialogShown());
    }

    // A long prompt in a small window and a short one in a large window: the whole dialog, its
    // field and both buttons stay inside the window; a prompt that does not fit scrolls.
    void dialogFitsTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("promptLength");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("small window, longest prompt")
            << QSize(300, 400) << int(HostChallenge::kMaxTextLength) << true;
        QTest::newRow("large window, a prompt of three lines") << QSize(1280, 860) << 120 << false;
    }
    void dialogFitsTheWindow() {
        QFETCH(QSize, size);
        QFETCH(int, promptLength);
        QFETCH(bool, scrolls);
        QString prompt;
        while (prompt.size() < promptLength) {
            prompt += QStringLiteral("Enter the code ");
        }
        prompt.truncate(promptLength);
        offerChallengeServer(prompt, false);
        QVERIFY(openScreen(QStringLiteral("en")));
        view->window->setMinimumSize(QSize(1, 1));
        view->window->resize(size);
        QVERIFY(waitUntil([&] { return view->window->size() == size; }));
        connectUntilAsked();
        const QRectF window(QPointF(0, 0), QSizeF(size));
        for (const char *name : {"challengeDialogCenter", "challengeDialogTitle", "challengeDialogPromptBox",
                                 "challengeDialogField", "challengeDialogCancel", "challengeDialogOk"}) {
            QQuickItem *part = item(QLatin1String(name));
            QVERIFY(waitUntil([&] {
                const QRectF box = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
                return !box.isEmpty() && window.contains(box);
            }));
        }
        QQuickItem *box = item("challengeDialogPromptBox");
        QCOMPARE(box->property("contentHeight").toReal() > box->height(), scrolls);
    }

    // A code the host would refuse (a control character) is not sent: the dialog stays, OK stays
    // disabled, and the tunnel still waits.
    void unfitCodeIsNotSent() {
        offerChallengeServer(QStringLiteral("Enter your token code"), true);
        QVERIFY(openScreen(QStringLiteral("en")));
        connectUntilAsked();
        QQuickItem *field = item("challengeDialogField");
        field->setProperty("text", QStringLiteral("12\t34"));
        QVERIFY(!item("challengeDialogOk")->isEnabled());
        QTest::keyClick(view->window, Qt::Key_Return);
        press(item("challengeDialogOk"));
        QVERIFY(postedWorkDone());
        QVERIFY(dialogShown());
        QVERIFY(ClientRoot::tunnel().challenge().has_value());
        QCOMPARE(ClientRoot::tunnel().state(), TunnelController::State::Connecting);
    }
};

QTEST_MAIN(TestConnectChallenge)
#include "tst_connectChallenge.moc"
