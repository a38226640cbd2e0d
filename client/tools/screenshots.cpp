// Renders the client's full frame in each language and every route, under the platform given
// (Xvfb for the project's screenshots), and writes one PNG per view into a folder.
#include "components/clientRoot.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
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

bool shootLanguage(const QString &lang, const QDir &out)
{
    ClientSettings settings = ClientSettings::fromBuild();
    settings.storeScope = QStringLiteral("OrbisgateScreenshots");
    ClientRoot::install(settings);
    PreferenceStore *prefs = QCoro::waitFor(PreferenceStore::handle());
    prefs->setString(QStringLiteral("SPKey_LOCALE"), lang);

    MyAppState state;
    QQmlApplicationEngine engine;
    QQuickWindow *window = MyApp::load(engine, state);
    if (!window) {
        return false;
    }
    window->resize(420, 760);
    state.initState();
    if (!waitFor([] { return NavigatorKey::currentState() != nullptr; })) {
        std::fprintf(stderr, "screenshots: the full frame did not appear\n");
        return false;
    }
    bool ok = shoot(window, out.filePath(QStringLiteral("login-%1.png").arg(lang)));
    for (const char *route : {"/connect", "/changePwd", "/log"}) {
        NavigatorKey::pushNamed(QLatin1String(route));
        ok = shoot(window, out.filePath(QStringLiteral("%1-%2.png").arg(QLatin1String(route + 1), lang))) && ok;
    }
    PreferenceStore::close();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orbisgate-screenshots OUTPUT_DIR\n");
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
    const bool ok = shootLanguage(QStringLiteral("zh"), out) && shootLanguage(QStringLiteral("en"), out);
    return ok ? 0 : 1;
}
