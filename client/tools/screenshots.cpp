// Renders the client's full frame in each language and every route, under the platform given
// (Xvfb for the project's screenshots), and writes one PNG per view into a folder. With
// --sign-in it reads "enterprise-code user password" from standard input, signs in against the
// build's backend and also renders the connect screen through a tunnel of the build's VPN host.
#include "Screens/Connect/index.h"
#include "components/api.h"
#include "components/clientRoot.h"
#include "components/loadingOverlay.h"
#include "components/navigatorKey.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(OrbisgatePlugin)

namespace {

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

bool shoot(QQuickWindow *window, const QString &path)
{
    settle(400);
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "screenshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The build's settings, with a preference scope of the tool's own.
void installClient()
{
    ClientSettings settings = ClientSettings::fromBuild();
    settings.storeScope = QStringLiteral("OrbisgateScreenshots");
    ClientRoot::install(settings);
    // A toast of the previous pass (the overlay's state is process-wide) is not part of this one.
    LoadingOverlay::dismiss();
}

QQuickWindow *openWindow(QQmlApplicationEngine &engine, MyAppState &state)
{
    QQuickWindow *window = MyApp::load(engine, state);
    if (window) {
        window->resize(420, 760);
    }
    return window;
}

QQuickItem *findNamed(QQuickItem *item, const QString &name);

// The login screen with the messages of an empty form, with the error toast of refused
// credentials, and in a large and a small window (the password shown in the small one).
bool shootLoginStates(QQuickWindow *window, const QString &lang, const QDir &out)
{
    auto name = [&](const char *what) {
        return out.filePath(QStringLiteral("login-%1-%2.png").arg(QLatin1String(what), lang));
    };
    QQuickItem *button = findNamed(window->contentItem(), QStringLiteral("loginButton"));
    QQuickItem *eye = findNamed(window->contentItem(), QStringLiteral("passwordInputSuffix"));
    if (!button || !eye) {
        std::fprintf(stderr, "screenshots: the login screen's controls were not found\n");
        return false;
    }
    QMetaObject::invokeMethod(button, "clicked");
    bool ok = shoot(window, name("validation"));
    LoadingOverlay::showError(Language::trans(QStringLiteral("用户名密码或企业码错误")));
    ok = shoot(window, name("error")) && ok;
    LoadingOverlay::dismiss();
    window->resize(1280, 860);
    ok = shoot(window, name("large")) && ok;
    window->resize(320, 560);
    QMetaObject::invokeMethod(eye, "clicked");
    ok = shoot(window, name("small")) && ok;
    window->resize(420, 760);
    return ok;
}

bool shootLanguage(const QString &lang, const QDir &out)
{
    installClient();
    // The language and the first route as a first start finds them; no store is read.
    Language::lang = lang;
    InfoModel::initialRoute = QStringLiteral("/login");

    MyAppState state;
    QQmlApplicationEngine engine;
    QQuickWindow *window = openWindow(engine, state);
    if (!window) {
        return false;
    }
    if (!waitFor([] { return NavigatorKey::currentState() != nullptr; })) {
        std::fprintf(stderr, "screenshots: the full frame did not appear\n");
        return false;
    }
    bool ok = shoot(window, out.filePath(QStringLiteral("login-%1.png").arg(lang)));
    ok = shootLoginStates(window, lang, out) && ok;
    for (const char *route : {"/connect", "/changePwd", "/log"}) {
        NavigatorKey::pushNamed(QLatin1String(route));
        ok = shoot(window, out.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(route + 1), lang))) && ok;
    }
    return ok;
}

QQuickItem *findNamed(QQuickItem *item, const QString &name)
{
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

struct Credentials {
    QString tenantCode;
    QString username;
    QString password;
};

bool signIn(const Credentials &who)
{
    const ApiResult answer = QCoro::waitFor(Api::userLogin({{"username", who.username},
                                                            {"password", who.password},
                                                            {"tenantCode", who.tenantCode},
                                                            {"clientId", QStringLiteral("screenshots")},
                                                            {"osType", InfoModel::osType},
                                                            {"version", QStringLiteral("24.1.1")}}));
    if (!answer || answer->code().toInt(-1) != 0) {
        std::fprintf(stderr, "screenshots: the sign-in was refused\n");
        return false;
    }
    InfoModel::token = answer->data().toObject().value(QStringLiteral("token")).toString();
    InfoModel::username = who.username;
    InfoModel::password = who.password;
    InfoModel::tenantCode = who.tenantCode;
    return true;
}

// The connect screen through a live session: disconnected, connecting, connected with rates, a
// narrow window, and the side navigation.
bool shootSession(const QString &lang, const Credentials &who, const QDir &out)
{
    installClient();
    if (!signIn(who)) {
        return false;
    }
    Language::lang = lang;
    InfoModel::initialRoute = QStringLiteral("/connect");
    MyAppState state;
    QQmlApplicationEngine engine;
    QQuickWindow *window = openWindow(engine, state);
    if (!window) {
        return false;
    }
    ConnectScreenState *screen = nullptr;
    waitFor([&] {
        QQuickItem *navigator = NavigatorKey::currentState();
        QQuickItem *page = navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
        screen = page ? page->findChild<ConnectScreenState *>(QStringLiteral("connectState")) : nullptr;
        return screen && !InfoModel::connectServer.isEmpty();
    });
    if (!screen) {
        return false;
    }
    auto name = [&](const char *what) {
        return out.filePath(QStringLiteral("session-%1-%2.png").arg(QLatin1String(what), lang));
    };
    bool ok = shoot(window, name("disconnected"));
    screen->pressButton();
    waitFor([&] { return screen->vpnStatus == FlutterVpnStatus::connecting; });
    ok = shoot(window, name("connecting")) && ok;
    waitFor([&] { return screen->vpnStatus == FlutterVpnStatus::connected; });
    settle(2500);
    ok = shoot(window, name("connected")) && ok;
    window->resize(300, 640);
    ok = shoot(window, name("connected-300")) && ok;
    window->resize(420, 760);
    if (QQuickItem *menu = findNamed(window->contentItem(), QStringLiteral("menuButton"))) {
        QMetaObject::invokeMethod(menu, "clicked");
    }
    ok = shoot(window, name("navigation")) && ok;
    screen->pressButton();
    waitFor([&] { return screen->vpnStatus == FlutterVpnStatus::disconnected; });
    settle(300);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool session = argc == 3 && QByteArray(argv[2]) == "--sign-in";
    if (argc != 2 && !session) {
        std::fprintf(stderr, "usage: orbisgate-screenshots OUTPUT_DIR [--sign-in < credentials]\n");
        return 2;
    }
    Credentials who;
    if (session) {
        // Read from standard input, never from the command line.
        QTextStream in(stdin);
        in >> who.tenantCode >> who.username >> who.password;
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
    bool ok = shootLanguage(QStringLiteral("zh"), out) && shootLanguage(QStringLiteral("en"), out);
    if (session) {
        ok = shootSession(QStringLiteral("zh"), who, out) && shootSession(QStringLiteral("en"), who, out) && ok;
    }
    return ok ? 0 : 1;
}
