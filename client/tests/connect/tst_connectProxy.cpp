#include "components/async.h"
#include "components/credentialStore.h"
#include "components/logManager.h"
#include "connectDialogCase.h"
#include "tunnel/rememberedProxyCredentials.h"
#include "tunnelControllerTestAccess.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

namespace {

// Every console line of the run, and the tunnel controller's own.
QStringList g_console;
QStringList g_tunnelLines;
QtMessageHandler g_previousHandler = nullptr;

void keepConsoleLines(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    g_console << message;
    if (context.category && qstrcmp(context.category, "orbisgate.client.tunnel") == 0) {
        g_tunnelLines << message;
    }
    g_previousHandler(type, context, message);
}

// The pair the simulated driver's proxy takes (its dev fixture, so nothing goes on its command
// line), and one it refuses.
const QString kUsername = QStringLiteral("proxyuser");
const QString kPassword = QStringLiteral("proxypass");
const QString kWrongPassword = QStringLiteral("wrong-proxy-pass");

const char *kServer = "proxied.demo.orbisgate.test";

} // namespace

// A server reached through a proxy that asks for a user name and password, on the real connect
// screen against the real dev backend over HTTPS and the real VPN host (simulated driver, which asks
// when the profile has an http-proxy or socks-proxy line and takes one pair): the dialog names the
// proxy, and what the user does with it, or what the keychain remembers, decides how the connect
// ends.
class TestConnectProxy : public ConnectDialogCase {
    Q_OBJECT

    // The demo account's only server goes through the proxy of this profile line.
    void offerProxiedServer(const QString &proxyLine) {
        offerOnlyServer(QLatin1String(kServer), QStringLiteral("代理 Proxy"), QStringLiteral("DEMO-PROXY-01"),
                        proxyLine);
    }
    ConnectScreenState *openScreen(const QString &lang, VpnHostProcess *through = nullptr,
                                   const QString &sameScope = {}) {
        return ConnectDialogCase::openScreen(QLatin1String(kServer), lang, through, sameScope);
    }
    bool dialogShown() { return shown("proxyDialogCenter"); }
    bool connected() { return ClientRoot::tunnel().state() == TunnelController::State::Connected; }
    void connectUntilAsked() {
        ConnectDialogCase::connectUntilAsked("proxyDialogCenter", "proxyDialogUsername");
    }
    // Types the pair as a user does: the user name, Tab, the password.
    void typePair(const QString &username, const QString &password) {
        QVERIFY(item("proxyDialogUsername")->hasActiveFocus());
        type(username);
        QTest::keyClick(view->window, Qt::Key_Tab);
        QVERIFY(item("proxyDialogPassword")->hasActiveFocus());
        type(password);
        QCOMPARE(textOf("proxyDialogUsername"), username);
        QCOMPARE(textOf("proxyDialogPassword"), password);
    }
    // Waits for the host's next question after a refused pair: the dialog again, empty, with the
    // refusal said.
    void waitForRefusal(const QString &refusal) {
        QVERIFY2(waitUntil([&] { return dialogShown() && item("proxyDialogRefused")->isVisible(); }),
                 qPrintable(host->log()));
        QCOMPARE(textOf("proxyDialogRefused"), refusal);
        QCOMPARE(accessibleName(item("proxyDialogRefused")), refusal);
        QCOMPARE(textOf("proxyDialogUsername"), QString());
        QCOMPARE(textOf("proxyDialogPassword"), QString());
        QVERIFY(waitUntil([&] { return item("proxyDialogUsername")->hasActiveFocus(); }));
    }
    std::optional<QString> remembered(const QString &proxyLineKind, const QString &server, quint16 port) {
        HostProxyQuestion proxy;
        proxy.kind = proxyLineKind == QLatin1String("socks") ? HostProxyQuestion::Kind::Socks
                                                             : HostProxyQuestion::Kind::Http;
        proxy.server = server;
        proxy.port = port;
        return run(CredentialStore::read(RememberedProxyCredentials::keyFor(proxy)));
    }
    // Neither pair typed in this case reaches the client's console, its local log or any file in
    // its preference folder (the local log is kept there too), nor the host's log.
    void verifyPairNowhere(const QStringList &secrets) {
        const QStringList lines = run(LogManager::getLogList());
        QVERIFY(!lines.isEmpty());
        stopProcess(); // the preferences, the local log among them, on the disk
        const QString folder = QFileInfo(preferenceFile(scope)).absolutePath();
        QVERIFY(QFileInfo::exists(preferenceFile(scope)));
        for (QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            for (const QString &secret : secrets) {
                QVERIFY2(!text.contains(secret.toUtf8()), qPrintable(file.fileName()));
            }
        }
        for (const QString &secret : secrets) {
            QVERIFY2(!lines.join('\n').contains(secret), qPrintable(lines.join('\n')));
            QVERIFY2(!g_console.join('\n').contains(secret), qPrintable(g_console.join('\n')));
            QVERIFY(!host->log().contains(secret));
        }
    }

private slots:
    void initTestCase() {
        g_previousHandler = qInstallMessageHandler(keepConsoleLines);
        startServices({"--sim-connect-delay", "100"});
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void cleanup() {
        view.reset();
        takeDown();
    }

    // The dialog in each language: it names the proxy as the profile does (the host shown as typed,
    // not as markup), says nothing of a refusal on the first question, takes the keyboard, and names
    // every control for screen readers. OK waits for a user name.
    void dialogNamesTheProxy_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("proxyLine");
        // title, who asks, user name, password, remember, cancel, OK, show password
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("en, HTTP") << "en"
                                  << "http-proxy proxy.corp.test 3128"
                                  << QStringList{
                                         "Proxy sign-in needed",
                                         "The HTTP proxy proxy.corp.test:3128 asks for a user name and "
                                         "password",
                                         "Please Input Username",
                                         "Please input Password",
                                         "Remember the user name and password",
                                         "Cancel",
                                         "OK",
                                         "Show password"};
        QTest::newRow("zh, SOCKS, IPv6") << "zh"
                                         << "socks-proxy fd00::5 1080"
                                         << QStringList{"代理服务器需要登录",
                                                        "SOCKS 代理 [fd00::5]:1080 需要用户名和密码",
                                                        "请输入用户名",
                                                        "请输入密码",
                                                        "记住用户名和密码",
                                                        "取消",
                                                        "确定",
                                                        "显示密码"};
    }
    void dialogNamesTheProxy() {
        QFETCH(QString, lang);
        QFETCH(QString, proxyLine);
        QFETCH(QStringList, texts);
        offerProxiedServer(proxyLine);
        QVERIFY(openScreen(lang));
        QVERIFY(!dialogShown());
        connectUntilAsked();

        QCOMPARE(textOf("proxyDialogTitle"), texts[0]);
        QCOMPARE(accessibleName(item("proxyDialogCenter")), texts[0]);
        QCOMPARE(textOf("proxyDialogProxy"), texts[1]);
        QCOMPARE(item("proxyDialogProxy")->property("textFormat").toInt(), int(Qt::PlainText));
        QVERIFY(!item("proxyDialogRefused")->isVisible());
        QVERIFY(!item("proxyDialogProblem")->isVisible());
        const QStringList fields{"proxyDialogUsername", "proxyDialogPassword"};
        for (int i = 0; i < fields.size(); ++i) {
            QCOMPARE(item(fields[i])->property("placeholderText").toString(), texts[2 + i]);
            QCOMPARE(accessibleName(item(fields[i])), texts[2 + i]);
        }
        QCOMPARE(item("proxyDialogPassword")->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(item("proxyDialogUsername")->property("echoMode").toInt(), 0);
        QCOMPARE(textOf("proxyDialogRemember"), texts[4]);
        QCOMPARE(accessibleName(item("proxyDialogRemember")), texts[4]);
        QVERIFY(!item("proxyDialogRemember")->property("checked").toBool());
        QCOMPARE(accessibleName(item("proxyDialogCancel")), texts[5]);
        QCOMPARE(accessibleName(item("proxyDialogOk")), texts[6]);
        QCOMPARE(accessibleName(item("proxyDialogEye")), texts[7]);
        press(item("proxyDialogEye"));
        QCOMPARE(item("proxyDialogPassword")->property("echoMode").toInt(), 0);

        // The remember choice toggles from the accessibility interface too.
        QAccessibleActionInterface *remember = actionsOf(item("proxyDialogRemember"));
        QVERIFY(remember);
        remember->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(item("proxyDialogRemember")->property("checked").toBool());

        QVERIFY(!item("proxyDialogOk")->isEnabled()); // no user name yet
        type(QStringLiteral("someone"));
        QVERIFY(item("proxyDialogOk")->isEnabled()); // a proxy may take an empty password
    }

    // What the user does with the dialog, in both languages: the right pair brings the tunnel up; a
    // wrong one is asked for again, with the refusal said, until the right one comes; Cancel (or
    // Escape) takes the tunnel down with no failure reported. No pair typed is kept anywhere.
    void pairDecidesTheConnect_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("passwords"); // typed in turn; empty: cancel
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<TunnelController::State>("ends");
        QTest::addColumn<QString>("buttonLabel");
        using S = TunnelController::State;
        const QString refusedEn = QStringLiteral("The proxy refused the user name or password");
        const QString refusedZh = QStringLiteral("代理服务器拒绝了用户名或密码");
        QTest::newRow("right pair, OK, en")
            << "en" << QStringList{kPassword} << false << refusedEn << S::Connected << "Disconnect";
        QTest::newRow("right pair, Enter, zh")
            << "zh" << QStringList{kPassword} << true << refusedZh << S::Connected << "断开";
        QTest::newRow("wrong pair, then the right one, en")
            << "en" << QStringList{kWrongPassword, kPassword} << false << refusedEn << S::Connected
            << "Disconnect";
        QTest::newRow("wrong pair twice, then the right one, zh")
            << "zh" << QStringList{kWrongPassword, kWrongPassword, kPassword} << true << refusedZh
            << S::Connected << "断开";
        QTest::newRow("Cancel, en") << "en" << QStringList{} << false << refusedEn << S::Disconnected
                                    << "Connect";
        QTest::newRow("Escape, zh") << "zh" << QStringList{} << true << refusedZh << S::Disconnected
                                    << "连接";
        QTest::newRow("wrong pair, then Cancel, en")
            << "en" << QStringList{kWrongPassword} << false << refusedEn << S::Disconnected << "Connect";
    }
    void pairDecidesTheConnect() {
        QFETCH(QString, lang);
        QFETCH(QStringList, passwords);
        QFETCH(bool, byKeyboard);
        QFETCH(QString, refusal);
        QFETCH(TunnelController::State, ends);
        QFETCH(QString, buttonLabel);
        offerProxiedServer(QStringLiteral("http-proxy proxy.corp.test 3128"));
        QVERIFY(openScreen(lang));
        g_console.clear();
        connectUntilAsked();

        ErrorToasts shown;
        QSignalSpy requested(&ClientRoot::tunnel(), &TunnelController::proxyCredentialsRequested);
        QSignalSpy closed(&ClientRoot::tunnel(), &TunnelController::proxyCredentialsClosed);
        for (int i = 0; i < passwords.size(); ++i) {
            if (i > 0) {
                waitForRefusal(refusal);
            }
            typePair(kUsername, passwords[i]);
            if (byKeyboard) {
                QTest::keyClick(view->window, Qt::Key_Return);
            } else {
                press(item("proxyDialogOk"));
            }
            QCOMPARE(closed.count(), i + 1);
        }
        const bool cancels = passwords.isEmpty() || passwords.constLast() != kPassword;
        if (cancels) {
            if (!passwords.isEmpty()) {
                waitForRefusal(refusal);
            }
            if (byKeyboard) {
                QTest::keyClick(view->window, Qt::Key_Escape);
            } else {
                press(item("proxyDialogCancel"));
            }
        }
        QVERIFY(waitUntil([&] { return !dialogShown(); }));
        QCOMPARE(textOf("proxyDialogUsername"), QString()); // the pair does not stay in the fields
        QCOMPARE(textOf("proxyDialogPassword"), QString());
        QVERIFY2(waitUntil([&] { return ClientRoot::tunnel().state() == ends; }), qPrintable(host->log()));
        QVERIFY(
            waitUntil([&] { return ClientRoot::tunnel().canClick() && !ClientRoot::tunnel().checking(); }));
        QCOMPARE(textOf("connectButton"), buttonLabel);
        // Each refusal asks again; the last question is the cancelled one or the one answered rightly.
        QCOMPARE(requested.count(), cancels ? passwords.size() : passwords.size() - 1);
        QCOMPARE(shown.texts, QStringList{}); // a cancel is the user's own: no failure
        QVERIFY(!remembered(QStringLiteral("http"), QStringLiteral("proxy.corp.test"), 3128)); // not ticked
        takeDown();
        verifyPairNowhere({kUsername, kPassword, kWrongPassword});
    }

    // "Remember": the pair answers the same proxy's next question, also after a restart, with no
    // dialog. Once the proxy refuses a remembered pair (the office changed the password), the pair
    // is forgotten and the user asked, with the refusal said; a pair typed without "Remember"
    // leaves nothing behind, so the next connect asks again.
    void rememberedPairAnswersUntilRefused() {
        offerProxiedServer(QStringLiteral("http-proxy proxy.corp.test 3128"));
        QVERIFY(openScreen(QStringLiteral("en")));
        g_console.clear();
        connectUntilAsked();
        typePair(kUsername, kPassword);
        press(item("proxyDialogRemember"));
        QVERIFY(item("proxyDialogRemember")->property("checked").toBool());
        QTest::keyClick(view->window, Qt::Key_Return);
        QVERIFY2(waitUntil([&] { return connected(); }), qPrintable(host->log()));
        QCOMPARE(remembered("http", "proxy.corp.test", 3128), std::optional(kUsername + u'\n' + kPassword));
        // Another proxy's question finds nothing for it.
        QCOMPARE(remembered("http", "proxy.corp.test", 8080), std::nullopt);
        QCOMPARE(remembered("socks", "proxy.corp.test", 3128), std::nullopt);
        takeDown();

        // A restart of the client: the same keychain, a new process.
        stopProcess();
        QVERIFY(openScreen(QStringLiteral("en"), nullptr, scope));
        {
            QSignalSpy requested(&ClientRoot::tunnel(), &TunnelController::proxyCredentialsRequested);
            press(item("connectButton"));
            QVERIFY2(waitUntil([&] { return connected(); }), qPrintable(host->log()));
            QCOMPARE(requested.count(), 0);
            QVERIFY(!dialogShown());
            QVERIFY(host->log().contains("the proxy accepted the user name and password"));
        }
        takeDown();

        // The proxy no longer takes the remembered pair.
        QVERIFY(
            run(CredentialStore::write(RememberedProxyCredentials::keyFor(
                                           {HostProxyQuestion::Kind::Http, "proxy.corp.test", 3128, false}),
                                       kUsername + u'\n' + kWrongPassword)));
        press(item("connectButton"));
        waitForRefusal(QStringLiteral("The proxy refused the user name or password"));
        QVERIFY(waitUntil([&] { return !remembered("http", "proxy.corp.test", 3128).has_value(); }));
        typePair(kUsername, kPassword);
        press(item("proxyDialogOk"));
        QVERIFY2(waitUntil([&] { return connected(); }), qPrintable(host->log()));
        QCOMPARE(remembered("http", "proxy.corp.test", 3128), std::nullopt);
        takeDown();

        // Nothing remembered any more: the next connect asks, without a refusal.
        connectUntilAsked();
        QVERIFY(!item("proxyDialogRefused")->isVisible());
        press(item("proxyDialogCancel"));
        QVERIFY(
            waitUntil([] { return ClientRoot::tunnel().state() == TunnelController::State::Disconnected; }));
        verifyPairNowhere({kUsername, kPassword, kWrongPassword});
    }

    // "Remember" ticked for a mistyped pair: the refusal forgets what was stored and asks again with
    // the choice still ticked, and the right pair is what stays remembered.
    void rememberStandsAfterARefusal() {
        offerProxiedServer(QStringLiteral("socks-proxy 10.0.0.5 1080"));
        QVERIFY(openScreen(QStringLiteral("zh")));
        connectUntilAsked();
        typePair(kUsername, kWrongPassword);
        press(item("proxyDialogRemember"));
        press(item("proxyDialogOk"));
        waitForRefusal(QStringLiteral("代理服务器拒绝了用户名或密码"));
        QVERIFY(item("proxyDialogRemember")->property("checked").toBool());
        QVERIFY(waitUntil([&] { return !remembered("socks", "10.0.0.5", 1080).has_value(); }));
        typePair(kUsername, kPassword);
        press(item("proxyDialogOk"));
        QVERIFY2(waitUntil([&] { return connected(); }), qPrintable(host->log()));
        QVERIFY(waitUntil([&] { return remembered("socks", "10.0.0.5", 1080).has_value(); }));
        QCOMPARE(remembered("socks", "10.0.0.5", 1080), std::optional(kUsername + u'\n' + kPassword));
    }

    // A question the client cannot read is ignored, with a line on the tunnel's console category,
    // even while the tunnel is connecting; a well-formed one then opens the dialog. A well-formed
    // question while no tunnel is coming up is stale: no dialog either.
    void malformedQuestionIsIgnored_data() {
        QTest::addColumn<QVariantMap>("event");
        const QVariantMap good{{"type", "proxyCredentials"},
                               {"proxy", "http"},
                               {"server", "p.test"},
                               {"port", "3128"},
                               {"retry", "false"}};
        const auto with = [&](const char *key, const QVariant &value) {
            QVariantMap event = good;
            if (value.isValid()) {
                event.insert(key, value);
            } else {
                event.remove(key);
            }
            return event;
        };
        QTest::newRow("kind https") << with("proxy", "https");
        QTest::newRow("no kind") << with("proxy", QVariant());
        QTest::newRow("server with a line break") << with("server", "p.test\nfake line");
        QTest::newRow("server too long")
            << with("server", QString(HostProxyQuestion::kMaxServerLength + 1, u'p'));
        QTest::newRow("port 70000") << with("port", "70000");
        QTest::newRow("port not a number") << with("port", "http");
        QTest::newRow("port a number, not text") << with("port", 3128);
        QTest::newRow("retry yes") << with("retry", "yes");
        QTest::newRow("no retry") << with("retry", QVariant());
    }
    void malformedQuestionIsIgnored() {
        QFETCH(QVariantMap, event);
        // A host that takes its time: the tunnel stays connecting.
        VpnHostProcess slow({"--sim-connect-delay", "60000"});
        QVERIFY(slow.start());
        offerProxiedServer(QStringLiteral("remote-random"));
        QVERIFY(openScreen(QStringLiteral("en"), &slow));
        QSignalSpy requested(&ClientRoot::tunnel(), &TunnelController::proxyCredentialsRequested);
        QVariantMap wellFormed = event;
        wellFormed.insert({{"proxy", "http"}, {"server", "p.test"}, {"port", "3128"}, {"retry", "true"}});

        TunnelControllerTestAccess::dispatch(ClientRoot::tunnel(), wellFormed);
        QVERIFY(postedWorkDone());
        QCOMPARE(requested.count(), 0); // stale: no tunnel is coming up
        QVERIFY(!dialogShown());

        press(item("connectButton"));
        QVERIFY(
            waitUntil([] { return ClientRoot::tunnel().state() == TunnelController::State::Connecting; }));
        g_tunnelLines.clear();
        TunnelControllerTestAccess::dispatch(ClientRoot::tunnel(), event);
        QVERIFY(postedWorkDone());
        QCOMPARE(requested.count(), 0);
        QVERIFY(!dialogShown());
        QCOMPARE(g_tunnelLines.size(), 1);
        QVERIFY2(g_tunnelLines.constFirst().startsWith("unhandled error in a host event:"),
                 qPrintable(g_tunnelLines.constFirst()));

        TunnelControllerTestAccess::dispatch(ClientRoot::tunnel(), wellFormed);
        QVERIFY(waitUntil([&] { return dialogShown(); }));
        QCOMPARE(requested.count(), 1);
        QCOMPARE(textOf("proxyDialogProxy"),
                 QStringLiteral("The HTTP proxy p.test:3128 asks for a user name and password"));
        press(item("proxyDialogCancel"));
        QVERIFY(
            waitUntil([] { return ClientRoot::tunnel().state() == TunnelController::State::Disconnected; }));
        view.reset(); // before its host goes
    }

    // A pair the host would refuse is not sent: the dialog says what is wrong, OK stays disabled,
    // Enter does nothing, and the tunnel still waits.
    void unfitPairIsNotSent_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");
        QTest::newRow("tab in the password") << kUsername << "pass\tword"
                                             << "The password cannot contain control characters";
        // The field takes 255 characters: more bytes come from characters of three bytes each.
        QTest::newRow("password of 86 Chinese characters, 258 bytes")
            << kUsername << QString(86, QChar(0x53E3)) << "The password can be at most 255 bytes";
        QTest::newRow("user name of 86 Chinese characters, 258 bytes")
            << QString(86, QChar(0x53E3)) << kPassword << "The user name can be at most 255 bytes";
        QTest::newRow("line break in the user name")
            << "proxy\nuser" << kPassword << "The user name cannot contain control characters";
    }
    void unfitPairIsNotSent() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        offerProxiedServer(QStringLiteral("http-proxy proxy.corp.test 3128"));
        QVERIFY(openScreen(QStringLiteral("en")));
        connectUntilAsked();
        QSignalSpy closed(&ClientRoot::tunnel(), &TunnelController::proxyCredentialsClosed);
        item("proxyDialogUsername")->setProperty("text", username);
        item("proxyDialogPassword")->setProperty("text", password);
        QVERIFY(waitUntil([&] { return item("proxyDialogProblem")->isVisible(); }));
        QCOMPARE(textOf("proxyDialogProblem"), problem);
        QCOMPARE(accessibleName(item("proxyDialogProblem")), problem);
        QVERIFY(!item("proxyDialogOk")->isEnabled());
        QTest::keyClick(view->window, Qt::Key_Return);
        press(item("proxyDialogOk"));
        QVERIFY(postedWorkDone());
        QCOMPARE(closed.count(), 0);
        QVERIFY(dialogShown());
        QCOMPARE(ClientRoot::tunnel().state(), TunnelController::State::Connecting);
        // Put right, the pair goes.
        item("proxyDialogUsername")->setProperty("text", kUsername);
        item("proxyDialogPassword")->setProperty("text", kPassword);
        QVERIFY(!item("proxyDialogProblem")->isVisible());
        press(item("proxyDialogOk"));
        QVERIFY2(waitUntil([&] { return connected(); }), qPrintable(host->log()));
    }

    // The tunnel ends while the dialog is open (here the host's wait for the pair runs out): the
    // dialog closes, and the reason is told.
    void failureClosesTheDialog() {
        offerProxiedServer(QStringLiteral("http-proxy proxy.corp.test 3128"));
        verifyTimeoutClosesTheDialog(QLatin1String(kServer), QStringLiteral("proxyDialogCenter"));
        QVERIFY(!ClientRoot::tunnel().proxyQuestion());
    }

    // The window is hidden in the tray when a connect meets the proxy's question: the window comes
    // back with the dialog, since the host waits for the user.
    void hiddenWindowComesBackForThePair() {
        offerProxiedServer(QStringLiteral("socks-proxy 10.0.0.5"));
        QVERIFY(openScreen(QStringLiteral("en")));
        view->window->hide();
        QVERIFY(!view->window->isVisible());
        Async::startDetached(ClientRoot::tunnel().btnClick(false), "test connect");
        QVERIFY2(waitUntil([&] { return dialogShown() && view->window->isVisible(); }),
                 qPrintable(host->log()));
        QCOMPARE(textOf("proxyDialogProxy"),
                 QStringLiteral("The SOCKS proxy 10.0.0.5:1080 asks for a user name and password"));
    }

    // A small window with the refusal said and a large one: the dialog's box, its title and both
    // buttons stay inside the window; what does not fit above the buttons scrolls.
    void dialogFitsTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("refused");
        QTest::newRow("small window, refused") << QSize(300, 360) << true;
        QTest::newRow("large window, first question") << QSize(1280, 860) << false;
    }
    void dialogFitsTheWindow() {
        QFETCH(QSize, size);
        QFETCH(bool, refused);
        offerProxiedServer(
            QStringLiteral("http-proxy a-rather-long-proxy-name.branch-office.corp.example 3128"));
        QVERIFY(openScreen(QStringLiteral("en")));
        view->window->setMinimumSize(QSize(1, 1));
        view->window->resize(size);
        QVERIFY(waitUntil([&] { return view->window->size() == size; }));
        connectUntilAsked();
        if (refused) {
            typePair(kUsername, kWrongPassword);
            press(item("proxyDialogOk"));
            waitForRefusal(QStringLiteral("The proxy refused the user name or password"));
        }
        const QRectF window(QPointF(0, 0), QSizeF(size));
        for (const char *name :
             {"proxyDialogCenter", "proxyDialogBody", "proxyDialogCancel", "proxyDialogOk"}) {
            QQuickItem *part = item(QLatin1String(name));
            QVERIFY(waitUntil([&] {
                const QRectF box = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
                return !box.isEmpty() && window.contains(box);
            }));
        }
        QQuickItem *body = item("proxyDialogBody");
        QCOMPARE(body->property("contentHeight").toReal() > body->height(), refused);
        // Every line of the body is as wide as the body at most: nothing runs off to the side.
        for (const char *name : {"proxyDialogTitle", "proxyDialogProxy", "proxyDialogUsername",
                                 "proxyDialogPassword", "proxyDialogRemember"}) {
            QVERIFY2(item(QLatin1String(name))->width() <= body->width(), name);
        }
        // The remember label wraps: all of it shows, none of it cut short.
        QQuickItem *label = item("proxyDialogRememberLabel");
        QCOMPARE(label->property("truncated").toBool(), false);
        QVERIFY(label->property("contentWidth").toReal() <= label->width());
    }
};

QTEST_MAIN(TestConnectProxy)
#include "tst_connectProxy.moc"
