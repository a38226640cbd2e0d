#include "components/appNotifications.h"
#include "components/clientRoot.h"
#include "devBackend.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "notificationService.h"
#include "testSupport.h"
#include "tunnel/tunnelController.h"

#include <QTest>

using namespace TestSupport;

namespace {
const ServerItem kServer{QStringLiteral("East 1"), QStringLiteral("east1.example"), {}, {}, {}, {}, {}};
} // namespace

// What the client notifies, as the desktop's notification service receives it (a stand-in on the
// test's private session bus), with the version check against the real dev backend; the tray's
// message where there is no service, a console line where there is neither. The tunnel's signals
// are emitted here as the controller emits them.
class TestDesktopNotifications : public QObject {
    Q_OBJECT

    TestPki pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<NotificationService> service;
    std::unique_ptr<InfoModel> info;
    std::unique_ptr<AppNotifications> notifications;
    QStringList trayMessages;
    int trayCalls = 0;
    bool trayShown = true;

    void startClient(const QString &lang) {
        startProcess(backend->clientSettings(uniqueScope(QStringLiteral("notify"))));
        Language::lang = lang;
        InfoModel::serverList = {kServer};
        InfoModel::connectServer = kServer.server;
        info = std::make_unique<InfoModel>();
        notifications = std::make_unique<AppNotifications>(
            ClientRoot::tunnel(), *info, [this](const QString &summary, const QString &body) {
                ++trayCalls;
                if (trayShown) {
                    trayMessages << summary + QStringLiteral(" | ") + body;
                }
                return trayShown;
            });
    }
    bool offerVersion(const QString &version, bool offered = true) {
        const QJsonObject policy{{"lastVersion", version},
                                 {"minimumVersion", "24.0.0"},
                                 {"content", "修复已知问题。"},
                                 {"contentEn", "Fixes known issues."},
                                 {"fileUrl", "https://downloads.orbisgate.example/orbisgate.pkg"},
                                 {"enable", true},
                                 {"notify", offered}};
        return backend
                   ->scenario("POST", QStringLiteral("/scenario/version-policy/%1").arg(InfoModel::osType),
                              policy)
                   .value("code")
                   .toInt(-1) == 0;
    }
    // Waits until the service holds that many notifications.
    bool received(int count) {
        return waitUntil([&] { return service->received.size() >= count; }) &&
               service->received.size() == count;
    }

private slots:
    void initTestCase() {
        QVERIFY(pki.ok());
        backend = std::make_unique<DevBackend>(pki);
        QVERIFY(backend->start());
    }
    void init() {
        service = std::make_unique<NotificationService>();
        QVERIFY(service->start());
        trayMessages.clear();
        trayCalls = 0;
        trayShown = true;
    }
    void cleanup() {
        notifications.reset();
        info.reset();
        service.reset();
        stopProcess();
    }

    void eachKindInBothLanguages_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("body");
        QTest::newRow("connected, zh") << "zh"
                                       << "connected"
                                       << "已连接到 East 1";
        QTest::newRow("connected, en") << "en"
                                       << "connected"
                                       << "Connected to East 1";
        QTest::newRow("failed, zh") << "zh"
                                    << "failed"
                                    << "VPN认证失败";
        QTest::newRow("failed, en") << "en"
                                    << "failed"
                                    << "VPN authentication failed";
        QTest::newRow("new version, zh") << "zh"
                                         << "version"
                                         << "发现新版本 26.1.0";
        QTest::newRow("new version, en") << "en"
                                         << "version"
                                         << "New version 26.1.0 is available";
    }
    // Each kind reaches the service once, as the client's own notification, in the language shown.
    void eachKindInBothLanguages() {
        QFETCH(QString, lang);
        QFETCH(QString, kind);
        QFETCH(QString, body);
        startClient(lang);
        if (kind == QLatin1String("connected")) {
            emit ClientRoot::tunnel().tunnelConnected();
        } else if (kind == QLatin1String("failed")) {
            emit ClientRoot::tunnel().failed(TunnelFailure::AuthFailed, body); // the controller's text
        } else {
            QVERIFY(offerVersion(QStringLiteral("26.1.0")));
            run(info->checkVersion());
        }
        QVERIFY(received(1));
        const NotificationService::Notification &got = service->received.constFirst();
        QCOMPARE(got.summary, QStringLiteral("Orbisgate"));
        QCOMPARE(got.body, body);
        QCOMPARE(got.appName, QStringLiteral("Orbisgate"));
        QCOMPARE(got.appIcon, QStringLiteral("orbisgate"));
        QCOMPARE(got.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("orbisgate"));
        QCOMPARE(got.replacesId, 0u);
        QCOMPARE(got.expireTimeout, -1);
        QVERIFY(got.actions.isEmpty());
        QVERIFY(trayMessages.isEmpty());
    }

    // A failure without a text of its own is told with its reason's text.
    void failureWithoutTextTellsItsReason() {
        startClient(QStringLiteral("zh"));
        emit ClientRoot::tunnel().failed(TunnelFailure::Dropped, QString());
        QVERIFY(received(1));
        QCOMPARE(service->texts(), QStringList{QStringLiteral("Orbisgate | VPN连接已断开")});
    }

    // A version is told once however often it is offered; a newer one is told again; a check that
    // offers nothing tells nothing. (The notification after the last check shows that nothing else
    // was sent before it: the bus keeps one sender's messages in order.)
    void versionToldOncePerVersion() {
        startClient(QStringLiteral("en"));
        QVERIFY(offerVersion(QStringLiteral("26.1.0")));
        run(info->checkVersion());
        run(info->checkVersion());
        QVERIFY(offerVersion(QStringLiteral("26.2.0")));
        run(info->checkVersion());
        QVERIFY(offerVersion(QStringLiteral("26.3.0"), false));
        run(info->checkVersion());
        emit ClientRoot::tunnel().tunnelConnected();
        QVERIFY(received(3));
        QCOMPARE(service->texts(), (QStringList{QStringLiteral("Orbisgate | New version 26.1.0 is available"),
                                                QStringLiteral("Orbisgate | New version 26.2.0 is available"),
                                                QStringLiteral("Orbisgate | Connected to East 1")}));
    }

    // The server is named as the picker names it, by its address where the list has no area.
    void serverWithoutAreaIsNamedByAddress() {
        startClient(QStringLiteral("en"));
        InfoModel::serverList = {ServerItem{{}, QStringLiteral("10.0.0.7"), {}, {}, {}, {}, {}}};
        InfoModel::connectServer = QStringLiteral("10.0.0.7");
        emit ClientRoot::tunnel().tunnelConnected();
        QVERIFY(received(1));
        QCOMPARE(service->texts(), QStringList{QStringLiteral("Orbisgate | Connected to 10.0.0.7")});
    }

    // Without a notification service the tray icon shows the message; without a tray icon either,
    // one console line says nothing was shown.
    void fallsBackToTheTrayThenToTheConsole() {
        service.reset();
        startClient(QStringLiteral("zh"));
        emit ClientRoot::tunnel().failed(TunnelFailure::Dropped, QStringLiteral("VPN连接已断开"));
        QVERIFY(waitUntil([&] { return trayCalls == 1; }));
        QCOMPARE(trayMessages, QStringList{QStringLiteral("Orbisgate | VPN连接已断开")});

        trayShown = false;
        QTest::ignoreMessage(QtInfoMsg,
                             "desktop notification: no notification service and no tray icon; not shown");
        emit ClientRoot::tunnel().tunnelConnected();
        QVERIFY(waitUntil([&] { return trayCalls == 2; }));
        QCOMPARE(trayMessages.size(), 1);
    }

    // The root wires the notifications in: a drop while the window is hidden is told.
    void dropWhileTheWindowIsHiddenIsTold() {
        startProcess(backend->clientSettings(uniqueScope(QStringLiteral("hidden"))));
        Language::lang = QStringLiteral("en");
        std::unique_ptr<RootView> view = loadRootView();
        QVERIFY(view->window);
        view->state->startNotifications();
        view->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(view->window));
        view->window->hide();
        emit ClientRoot::tunnel().failed(TunnelFailure::Dropped,
                                         QStringLiteral("The VPN connection dropped"));
        QVERIFY(received(1));
        QCOMPARE(service->texts(), QStringList{QStringLiteral("Orbisgate | The VPN connection dropped")});
        QVERIFY(!view->window->isVisible());
    }
};

QTEST_MAIN(TestDesktopNotifications)
#include "tst_desktopNotifications.moc"
