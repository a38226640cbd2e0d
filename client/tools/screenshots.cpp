// Renders the client's screens in each language, under the platform given (Xvfb for the project's
// screenshots), and writes one PNG per view into a folder. Every picture shows a state a user
// reaches: the client starts as a process does (stored language, InfoModel.init with its version
// check), signs in through the login form against the build's backend with the credentials read
// from standard input ("enterprise-code user password"), connects through the build's VPN host and
// opens the other screens from the side navigation. With --scenario HOST:PORT (the dev backend's
// scenario API, on loopback) it also restarts the signed-in client with a newer version on offer
// and renders the update dialog, and adds a server that asks for a one-time code and renders its
// dialog.
#include "Screens/Connect/index.h"
#include "components/appVersion.h"
#include "components/async.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "components/pendingSaves.h"
#include "components/preferenceKeys.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(OrbisgatePlugin)

namespace {

struct Credentials {
    QString tenantCode;
    QString username;
    QString password;
};

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool waitFor(const std::function<bool()> &condition, const char *what, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "screenshots: %s did not happen\n", what);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

QQuickItem *findNamed(QQuickItem *item, const QString &name) {
    if (!item) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem *currentPage() {
    QQuickItem *navigator = NavigatorKey::currentState();
    return navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
}

// The page of the route is on top and its slide has ended.
bool waitForRoute(const QString &route) {
    return waitFor(
        [&] {
            QQuickItem *page = currentPage();
            return page && page->objectName() == route &&
                   !NavigatorKey::currentState()->property("busy").toBool();
        },
        qPrintable(QStringLiteral("the page %1").arg(route)));
}

// One client process: its state, engine and window, started as main() starts it.
class ClientRun {
public:
    // Starts the client with the store of `scope` (kept between runs of the same scope) in the
    // language given, and waits until its first page stands and its start-up tasks have ended.
    // A host socket given here replaces the build's.
    bool start(const QString &scope, const QString &lang, const QString &hostSocket = {}) {
        ClientSettings settings = ClientSettings::fromBuild();
        settings.storeScope = scope;
        if (!hostSocket.isEmpty()) {
            settings.hostSocketPath = hostSocket;
        }
        ClientRoot::install(settings);
        m_running = true;
        // A toast of the previous run (the overlay's state is process-wide) is not part of this one.
        LoadingOverlay::dismiss();
        QCoro::waitFor([](QString language) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setString(PreferenceKeys::kLocale.text, language);
        }(lang));
        m_state = std::make_unique<MyAppState>();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        window = MyApp::load(*m_engine, *m_state);
        if (!window) {
            std::fprintf(stderr, "screenshots: the root view did not load\n");
            return false;
        }
        window->resize(420, 760);
        m_state->initState();
        return waitFor([] { return currentPage() != nullptr; }, "the full frame") &&
               waitFor(
                   [] {
                       return Async::runningCount("InfoModel.init") == 0 &&
                              Async::runningCount("checkVersion") == 0;
                   },
                   "the start-up tasks");
    }

    // Stops it as the client stops: the saves under way finish and the preferences are written.
    void stop() {
        if (!m_running) {
            return;
        }
        m_running = false;
        m_engine.reset();
        m_state.reset();
        window = nullptr;
        waitFor([] { return PendingSaves::count() == 0; }, "the last saves");
        PreferenceStore::close();
    }

    ~ClientRun() { stop(); }

    QQuickItem *item(const QString &name) const { return findNamed(window->contentItem(), name); }

    QQuickWindow *window = nullptr;

private:
    std::unique_ptr<MyAppState> m_state; // outlives the engine, whose bindings read it
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    bool m_running = false;
};

class Shooter {
public:
    Shooter(const QDir &out, const QString &lang) : m_out(out), m_lang(lang) {}

    bool shoot(QQuickWindow *window, const QString &what) {
        settle(400);
        return save(window, what);
    }
    // Shoots a passing state (a real tunnel's connecting lasts what its handshake lasts) at once,
    // with no turn of the event loop that could end it: only a picture taken while the state held
    // counts.
    bool shootWhile(QQuickWindow *window, const QString &what, const std::function<bool()> &holds) {
        if (!holds() || !save(window, what) || !holds()) {
            std::fprintf(stderr, "screenshots: %s passed before it was shot\n", qPrintable(what));
            m_ok = false;
            return false;
        }
        return true;
    }
    bool ok() const { return m_ok; }

private:
    bool save(QQuickWindow *window, const QString &what) {
        const QString path = m_out.filePath(QStringLiteral("%1-%2.png").arg(what, m_lang));
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
            m_ok = false;
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }

    QDir m_out;
    QString m_lang;
    bool m_ok = true;
};

bool click(QQuickItem *control, const char *what) {
    if (!control) {
        std::fprintf(stderr, "screenshots: %s was not found\n", what);
        return false;
    }
    QMetaObject::invokeMethod(control, "clicked");
    return true;
}

// Types into a login-form field as the user does: the field's change handler hands the text on.
bool typeInto(ClientRun &client, const char *field, const QString &text) {
    QQuickItem *input = client.item(QLatin1String(field));
    if (!input) {
        std::fprintf(stderr, "screenshots: the field %s was not found\n", field);
        return false;
    }
    input->setProperty("text", text);
    return true;
}

// Presses the login button and waits until the request has been answered (a sign-in that
// succeeds replaces the page, button and all).
bool pressLogin(ClientRun &client) {
    QPointer<QQuickItem> button = client.item(QStringLiteral("loginButton"));
    return click(button, "the login button") &&
           waitFor([button] { return !button || !button->property("busy").toBool(); },
                   "the end of the login request");
}

// The login screen of a first start: as it opens, with the messages of an empty form, in a large
// and a small window (the password shown, while the field is still empty), with the toast of a
// refused password; then the real sign-in, which leads to the connect screen.
bool signInThroughLoginScreen(ClientRun &client, Shooter &shots, const Credentials &who) {
    QQuickWindow *window = client.window;
    if (!waitForRoute(QStringLiteral("/login"))) {
        return false;
    }
    shots.shoot(window, QStringLiteral("login"));
    if (!click(client.item(QStringLiteral("loginButton")), "the login button")) {
        return false;
    }
    shots.shoot(window, QStringLiteral("login-validation"));
    window->resize(1280, 860);
    shots.shoot(window, QStringLiteral("login-large"));
    window->resize(320, 560);
    QQuickItem *eye = client.item(QStringLiteral("passwordInputSuffix"));
    click(eye, "the show-password button");
    shots.shoot(window, QStringLiteral("login-small"));
    click(eye, "the show-password button");
    window->resize(420, 760);

    if (!typeInto(client, "usernameInputField", who.username) ||
        !typeInto(client, "tenantCodeInputField", who.tenantCode) ||
        !typeInto(client, "passwordInputField", who.password + QStringLiteral("-not-this-one")) ||
        !pressLogin(client) ||
        !waitFor([] { return LoadingOverlay::instance()->kind() == LoadingOverlay::Kind::Error; },
                 "the refusal toast")) {
        return false;
    }
    shots.shoot(window, QStringLiteral("login-error"));
    LoadingOverlay::dismiss();

    return typeInto(client, "passwordInputField", who.password) && pressLogin(client) &&
           waitForRoute(QStringLiteral("/connect"));
}

// Opens a screen from the side navigation, shoots it once `ready` holds, and comes back.
bool visitFromNavigation(
    ClientRun &client, Shooter &shots, const char *entry, const QString &route,
    const std::function<bool()> &ready = [] { return true; }) {
    if (!click(client.item(QLatin1String(entry)), entry) || !waitForRoute(route) ||
        !waitFor(ready, qPrintable(QStringLiteral("the content of %1").arg(route)))) {
        return false;
    }
    shots.shoot(client.window, route.mid(1));
    NavigatorKey::pop();
    return waitForRoute(QStringLiteral("/connect"));
}

// The connect screen of the signed-in session: disconnected, connecting, connected with rates, a
// narrow window, the side navigation with the kill switch turned on (also in the smallest window),
// and the change-password and log screens opened from it.
bool shootSession(ClientRun &client, Shooter &shots) {
    QQuickWindow *window = client.window;
    ConnectScreenState *screen =
        currentPage()->findChild<ConnectScreenState *>(QStringLiteral("connectState"));
    if (!screen || !waitFor([] { return !InfoModel::connectServer.isEmpty(); }, "the server list")) {
        return false;
    }
    shots.shoot(window, QStringLiteral("session-disconnected"));
    // Connecting is shot the moment the screen shows it (its views are bound to the same signal,
    // and were bound first): a real tunnel may be up a few milliseconds later.
    const auto connecting = [&] { return screen->vpnStatus == FlutterVpnStatus::connecting; };
    bool connectingShot = false;
    const QMetaObject::Connection watch = QObject::connect(screen, &ConnectScreenState::changed, screen, [&] {
        if (!connectingShot && connecting()) {
            connectingShot = shots.shootWhile(window, QStringLiteral("session-connecting"), connecting);
        }
    });
    screen->pressButton();
    const bool shotConnecting = waitFor([&] { return connectingShot; }, "the connecting screen's picture");
    QObject::disconnect(watch);
    if (!shotConnecting) {
        return false;
    }
    // A connect also fetches the account's records.
    if (!waitFor([&] { return screen->vpnStatus == FlutterVpnStatus::connected; }, "connected") ||
        !waitFor([] { return Async::runningCount("record list refresh") == 0; }, "the record list")) {
        return false;
    }
    settle(2500); // a few rate and duration events
    shots.shoot(window, QStringLiteral("session-connected"));
    // The smallest window the client allows: the status, the button and the records still read whole.
    window->resize(window->minimumSize());
    shots.shoot(window, QStringLiteral("session-connected-smallest"));
    window->resize(420, 760);

    if (!click(client.item(QStringLiteral("menuButton")), "the menu button")) {
        return false;
    }
    // The kill switch turned on while connected: the note under it says when it applies. Shown in
    // the design size and in the smallest window.
    screen->killSwitchSwitched(true);
    if (!waitFor(
            [&] {
                QQuickItem *note = client.item(QStringLiteral("navKillSwitchNote"));
                return note && note->isVisible();
            },
            "the kill switch's note")) {
        return false;
    }
    shots.shoot(window, QStringLiteral("session-navigation"));
    window->resize(320, 560);
    shots.shoot(window, QStringLiteral("session-navigation-320"));
    window->resize(420, 760);
    screen->killSwitchSwitched(false);
    const bool visited = visitFromNavigation(client, shots, "navChangePwd", QStringLiteral("/changePwd")) &&
                         visitFromNavigation(client, shots, "navLog", QStringLiteral("/log"), [] {
                             QQuickItem *list = findNamed(currentPage(), QStringLiteral("logList"));
                             return list && list->property("count").toInt() > 0;
                         });
    if (QQuickItem *panel = client.item(QStringLiteral("connectNav"))) {
        QMetaObject::invokeMethod(panel->parentItem(), "close", Q_ARG(QVariant, QVariant()));
    }
    screen->pressButton();
    return waitFor([&] { return screen->vpnStatus == FlutterVpnStatus::disconnected; }, "disconnected") &&
           visited;
}

// One call of the dev backend's scenario API (plain HTTP on loopback).
bool scenario(const QString &address, const QString &path, const QJsonObject &body) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(address, path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    if (!waitFor([&] { return reply->isFinished(); }, "the scenario call")) {
        return false;
    }
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    if (answer.value(QStringLiteral("code")).toInt(-1) != 0) {
        std::fprintf(stderr, "screenshots: the scenario call %s was refused\n", qPrintable(path));
        return false;
    }
    return true;
}

// The scope of the tool's store in a language: each language starts as a first start does.
QString scopeOf(const QString &lang) {
    return QStringLiteral("OrbisgateScreenshots-%1").arg(lang);
}

// A first start in the language through to the signed-in session, whose token stays stored.
bool shootLanguage(const QString &lang, const Credentials &who, const QDir &out) {
    Shooter shots(out, lang);
    ClientRun client;
    const bool ok = client.start(scopeOf(lang), lang) && signInThroughLoginScreen(client, shots, who) &&
                    shootSession(client, shots);
    return ok && shots.ok();
}

// The signed-in client of the language started again: with a newer version on offer, the update
// dialog of the start's version check stands above the connect screen.
bool shootUpdateDialog(const QString &lang, const QDir &out) {
    Shooter shots(out, lang);
    ClientRun client;
    const bool ok = client.start(scopeOf(lang), lang) && waitForRoute(QStringLiteral("/connect")) &&
                    waitFor([&] { return client.item(QStringLiteral("updateModalBody")) != nullptr; },
                            "the update dialog") &&
                    shots.shoot(client.window, QStringLiteral("update"));
    return ok && shots.ok();
}

// The signed-in client of the language started where no VPN host serves its socket: the connect
// screen says so, with the server list and the records loaded.
bool shootNoService(const QString &lang, const QDir &out) {
    Shooter shots(out, lang);
    ClientRun client;
    QTemporaryDir nowhere;
    const bool ok =
        client.start(scopeOf(lang), lang, nowhere.filePath(QStringLiteral("vpnhost.sock"))) &&
        waitForRoute(QStringLiteral("/connect")) &&
        waitFor([] { return !InfoModel::connectServer.isEmpty(); }, "the server list") &&
        waitFor([] { return Async::runningCount("record list refresh") == 0; }, "the record list") &&
        waitFor(
            [&] {
                return currentPage()->findChild<ConnectScreenState *>()->statusName() ==
                       QLatin1String("hostAbsent");
            },
            "the missing VPN service") &&
        shots.shoot(client.window, QStringLiteral("session-noService"));
    return ok && shots.ok();
}

// A server offered to every user whose profile ends with the line: a static challenge or a proxy,
// which the build's host with its simulated driver asks about.
bool offerServer(const QString &scenarioAddress, const QString &server, const QString &area,
                 const QString &sn, const QString &lastLine) {
    const QString profile =
        QStringLiteral("client\ndev tun\nproto udp\nremote %1 1194\nnobind\nremote-cert-tls server\n"
                       "auth-user-pass\ncipher AES-256-GCM\n%2\n")
            .arg(server, lastLine);
    return scenario(scenarioAddress, QStringLiteral("/scenario/servers"),
                    {{"area", area},
                     {"server", server},
                     {"bandwidth", "100M"},
                     {"remark", ""},
                     {"sn", sn},
                     {"security", profile},
                     {"caCertificate", ""}});
}

// What a dialog shot is of: the dialog's object names and the shot's name.
struct DialogShot {
    const char *center;
    const char *cancel;
    const char *what;
    const char *name;
};

// The signed-in client of the language connects to a server that asks something while connecting
// (a one-time code, a proxy's user name and password): the dialog stands above the connecting
// screen. Cancelled afterwards.
bool shootDialog(const QString &lang, const QDir &out, const QString &server, const DialogShot &shot) {
    Shooter shots(out, lang);
    ClientRun client;
    if (!client.start(scopeOf(lang), lang) || !waitForRoute(QStringLiteral("/connect")) ||
        !waitFor([] { return !InfoModel::connectServer.isEmpty(); }, "the server list")) {
        return false;
    }
    ConnectScreenState *screen = currentPage()->findChild<ConnectScreenState *>();
    screen->serverPicked(server);
    screen->pressButton();
    QQuickItem *dialog = nullptr;
    const bool shown = waitFor(
        [&] {
            dialog = client.item(QLatin1String(shot.center));
            return dialog && dialog->isVisible();
        },
        shot.what);
    const bool ok = shown && shots.shoot(client.window, QLatin1String(shot.name));
    if (shown) {
        click(client.item(QLatin1String(shot.cancel)), "the dialog's Cancel");
    }
    return waitFor([&] { return screen->vpnStatus == FlutterVpnStatus::disconnected; }, "disconnected") &&
           ok && shots.ok();
}

// Signs the language's session out as the side navigation does: nothing of it stays in the keychain.
void forgetSession(const QString &lang) {
    ClientSettings settings = ClientSettings::fromBuild();
    settings.storeScope = scopeOf(lang);
    ClientRoot::install(settings);
    InfoModel::removeLoginState();
    waitFor([] { return PendingSaves::count() == 0; }, "the sign-out's saves");
    PreferenceStore::close();
}

// Offers a newer version than the client's own for as long as the update dialogs are shot, then
// the client's own version again.
bool offerNewerVersion(const QString &scenarioAddress, bool newer) {
    const QString policyPath = QStringLiteral("/scenario/version-policy/%1").arg(InfoModel::osType);
    if (!newer) {
        return scenario(scenarioAddress, policyPath,
                        {{"lastVersion", appVersion}, {"notify", QJsonValue::Null}});
    }
    return scenario(scenarioAddress, policyPath,
                    {{"lastVersion", "24.2.0"},
                     {"notify", true},
                     {"content", QStringLiteral("提升连接稳定性，修复已知问题。")},
                     {"contentEn", QStringLiteral("Improves connection stability and fixes known issues.")}});
}

// HOST:PORT of the scenario API: only a loopback address is accepted.
bool isLoopbackAddress(const QString &address) {
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 ? address.mid(colon + 1).toInt(&portOk) : 0;
    return portOk && port > 0 && port < 65536 && QHostAddress(address.left(colon)).isLoopback();
}

} // namespace

int main(int argc, char *argv[]) {
    const bool withScenario = argc == 4 && QByteArray(argv[2]) == "--scenario";
    if (argc != 2 && !withScenario) {
        std::fprintf(stderr,
                     "usage: orbisgate-screenshots OUTPUT_DIR [--scenario HOST:PORT] < credentials\n");
        return 2;
    }
    const QString scenarioAddress = withScenario ? QString::fromLocal8Bit(argv[3]) : QString();
    if (withScenario && !isLoopbackAddress(scenarioAddress)) {
        std::fprintf(stderr, "screenshots: --scenario takes a loopback HOST:PORT\n");
        return 2;
    }
    // Read from standard input, never from the command line.
    Credentials who;
    QTextStream in(stdin);
    in >> who.tenantCode >> who.username >> who.password;
    if (who.password.isEmpty()) {
        std::fprintf(stderr, "screenshots: give \"enterprise-code user password\" on standard input\n");
        return 2;
    }
    // The tool never touches the user's own preferences.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    const QStringList languages{QStringLiteral("zh"), QStringLiteral("en")};
    bool ok = true;
    for (const QString &lang : languages) {
        ok = shootLanguage(lang, who, out) && ok;
    }
    // Both first starts are behind: from here on the backend offers a newer version.
    if (!scenarioAddress.isEmpty() && offerNewerVersion(scenarioAddress, true)) {
        for (const QString &lang : languages) {
            ok = shootUpdateDialog(lang, out) && ok;
        }
        ok = offerNewerVersion(scenarioAddress, false) && ok;
    } else if (!scenarioAddress.isEmpty()) {
        ok = false;
    }
    for (const QString &lang : languages) {
        ok = shootNoService(lang, out) && ok;
    }
    // Last: the session picks the servers that ask while connecting, and keeps the last as its choice.
    const QString challengeServer = QStringLiteral("sz.demo.orbisgate.test");
    const QString proxiedServer = QStringLiteral("bj.demo.orbisgate.test");
    if (!scenarioAddress.isEmpty() &&
        offerServer(
            scenarioAddress, challengeServer, QStringLiteral("深圳 Shenzhen"), QStringLiteral("DEMO-SZ-01"),
            QStringLiteral("static-challenge \"Enter the 6-digit code from your authenticator app\" 0")) &&
        offerServer(scenarioAddress, proxiedServer, QStringLiteral("北京 Beijing"),
                    QStringLiteral("DEMO-BJ-01"), QStringLiteral("http-proxy proxy.office.example 3128"))) {
        const DialogShot challenge{"challengeDialogCenter", "challengeDialogCancel",
                                   "the one-time code dialog", "session-challenge"};
        const DialogShot proxy{"proxyDialogCenter", "proxyDialogCancel", "the proxy sign-in dialog",
                               "session-proxy"};
        for (const QString &lang : languages) {
            ok = shootDialog(lang, out, challengeServer, challenge) && ok;
            ok = shootDialog(lang, out, proxiedServer, proxy) && ok;
        }
    } else if (!scenarioAddress.isEmpty()) {
        ok = false;
    }
    for (const QString &lang : languages) {
        forgetSession(lang);
    }
    return ok ? 0 : 1;
}
