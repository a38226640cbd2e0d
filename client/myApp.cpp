#include "myApp.h"

#include "closeToTray.h"
#include "components/api.h"
#include "components/async.h"
#include "components/bringForward.h"
#include "components/clientRoot.h"
#include "components/durations.h"
#ifdef ORBISGATE_FIRST_FRAME_PROBE
#include "components/firstFrameProbe.h"
#endif
#include "Screens/registerScreens.h"
#include "accessibility/accessibleItem.h"
#include "components/loadingOverlay.h"
#include "components/pendingSaves.h"
#include "components/preferenceStore.h"
#include "components/singleInstance.h"
#include "components/windowFit.h"
#include "signalWatcher.h"
#include "uiLogging.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

Q_LOGGING_CATEGORY(lcUi, "orbisgate.client.ui")

MyAppState::MyAppState(QObject *parent)
    : QObject(parent), m_languageModel(new LanguageModel(this)), m_infoModel(new InfoModel(this)) {
    connect(m_languageModel, &LanguageModel::changed, this, &MyAppState::rebuild);
    connect(m_infoModel, &InfoModel::changed, this, &MyAppState::rebuild);
}

MyAppState::~MyAppState() {
    dispose();
}

bool MyAppState::fullFrame() const {
    return !Language::lang.isEmpty() && !InfoModel::initialRoute.isEmpty();
}

void MyAppState::initState() {
    Async::startDetached(m_languageModel->loadLocaleSettings(), "loadLocaleSettings");
    startNotifications();
    Async::startDetached(m_infoModel->init(), "InfoModel.init");
    m_trayWanted = true;
    startAfterFirstFullFrame();
}

void MyAppState::startNotifications() {
    m_notifications = std::make_unique<AppNotifications>(
        ClientRoot::tunnel(), *m_infoModel, [this](const QString &summary, const QString &body) {
            return m_tray && m_tray->showMessage(summary, body);
        });
}

void MyAppState::setWindow(QWindow *window) {
    m_window = window;
    startAfterFirstFullFrame();
}

// The tray's set-up asks the desktop over D-Bus whether there is a tray: it waits until the first
// full frame is on screen instead of holding it up (or a while, for a window that is not drawn).
// A state that knew its first route before its window existed starts it when the window arrives.
void MyAppState::startAfterFirstFullFrame() {
    if (!m_trayWanted || !fullFrame() || !m_window) {
        return;
    }
    m_trayWanted = false;
    auto start = [this] {
        if (m_afterFirstFrameStarted) {
            return;
        }
        m_afterFirstFrameStarted = true;
        Async::startDetached(initSystemTray(), "initSystemTray");
    };
    if (m_window && !m_window->isVisible()) {
        // Started hidden: no frame is drawn to wait for.
        QTimer::singleShot(0, this, start);
        return;
    }
    if (auto *window = qobject_cast<QQuickWindow *>(m_window.data())) {
        connect(window, &QQuickWindow::frameSwapped, this, start,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }
    QTimer::singleShot(Durations::scaled(Durations::firstFrameFallback), this, start);
}

QCoro::Task<> MyAppState::initSystemTray() {
    QPointer<MyAppState> self(this);
    auto tray = std::make_unique<SystemTray>(m_window, &ClientRoot::tunnel());
    SystemTray *trayHandle = tray.get();
    m_tray = std::move(tray);
    const bool shown = co_await trayHandle->setUp();
    if (!self) {
        co_return;
    }
    if (shown) {
        connect(trayHandle, &SystemTray::exitRequested, this, &MyAppState::exitRequested);
    } else {
        m_tray.reset();
        // A window kept hidden for the tray is shown after all: the user is never left with nothing.
        if (m_window && !m_window->isVisible()) {
            qCInfo(lcUi) << "window: no tray to start in; showing the window";
            bringForward(m_window);
        }
    }
    m_trayChecked = true;
}

void MyAppState::dispose() {
    m_trayWanted = false;
    m_afterFirstFrameStarted = true; // nothing held back starts any more
    if (m_tray) {
        m_tray->remove();
        m_tray.reset();
    }
}

void MyAppState::rebuild() {
    configLoading();
    useToolkitTexts(Language::lang);
    if (m_tray) {
        m_tray->refresh();
    }
    emit frameChanged();
    startAfterFirstFullFrame();
}

// The toolkit's own texts (standard dialogs, context menus) follow the client's language.
void MyAppState::useToolkitTexts(const QString &lang) {
    if (lang == m_toolkitLang) {
        return;
    }
    m_toolkitLang = lang;
    QCoreApplication::removeTranslator(&m_toolkitTexts);
    if (lang == QLatin1String("zh") &&
        m_toolkitTexts.load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&m_toolkitTexts);
    }
    if (m_engine) {
        m_engine->retranslate();
    }
}

namespace MyApp {

namespace {
// Compiling the views is most of what a start costs before the first frame. Left to load(), it
// runs on the UI thread and holds up everything queued there, the secret service's warm-up among
// them; asked for asynchronously, the engine compiles on its loader thread while this event loop
// serves them, and load() then finds the views compiled.
void compileOnLoaderThread(QQmlEngine &engine, const QUrl &url) {
    QQmlComponent compiling(&engine, url, QQmlComponent::Asynchronous);
    if (!compiling.isLoading()) {
        return;
    }
    QEventLoop waiting;
    QObject::connect(&compiling, &QQmlComponent::statusChanged, &waiting, &QEventLoop::quit);
    waiting.exec();
}
} // namespace

QQuickWindow *load(QQmlApplicationEngine &engine, MyAppState &state, bool hidden) {
    registerScreenStates();
    AccessibleItems::install();
    // Views in the module's sub-folders import the module through the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
    state.setEngine(&engine);
    configLoading(); // the first build, the loading frame's
    // The window opens on the primary screen, sized to fit its available area.
    const WindowFit::Sizes sizes = WindowFit::forScreen(QGuiApplication::primaryScreen());
    engine.setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)},
                                 {QStringLiteral("width"), sizes.first.width()},
                                 {QStringLiteral("height"), sizes.first.height()},
                                 {QStringLiteral("minimumWidth"), sizes.minimum.width()},
                                 {QStringLiteral("minimumHeight"), sizes.minimum.height()},
                                 {QStringLiteral("visible"), !hidden}});
    const QUrl main(QStringLiteral("qrc:/Orbisgate/Main.qml"));
    compileOnLoaderThread(engine, main);
    engine.load(main);
    if (engine.rootObjects().isEmpty()) {
        return nullptr;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (window) {
        WindowFit::follow(*window);
    }
    state.setWindow(window);
    // The window and the taskbar show the client's own icon.
    QIcon icon(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32.png"));
    icon.addFile(QStringLiteral(":/Orbisgate/assets/icon/app_icon_32@2x.png"));
    QGuiApplication::setWindowIcon(icon);
    return window;
}

namespace {
void quitWhenSaved() {
    // Nobody would open the machine a held kill switch keeps closed once the client is gone.
    ClientRoot::tunnel().releaseBeforeQuit();
    PendingSaves::whenDrained(Durations::savesOnStop, [] { QCoreApplication::quit(); });
}
} // namespace

int run(QGuiApplication &app, const RunOptions &options) {
    SignalWatcher stopSignals;
    QObject::connect(&stopSignals, &SignalWatcher::terminationRequested, &app, &quitWhenSaved);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &quitWhenSaved);
    MyAppState state; // outlives the engine, whose bindings read it
    QQmlApplicationEngine engine;
    QQuickWindow *window = load(engine, state, options.startHidden);
    if (!window) {
        return 1;
    }
    const CloseToTray closeToTray(window, [&state] { return state.tray() && state.tray()->isShown(); });
    QObject::connect(&state, &MyAppState::exitRequested, window, [window] {
        window->hide();
        quitWhenSaved();
    });
    if (options.instance) {
        QObject::connect(options.instance, &SingleInstance::forwardRequested, window, [window] {
            qCInfo(lcUi) << "window: brought forward for a second start";
            bringForward(window);
        });
    }
#ifdef ORBISGATE_FIRST_FRAME_PROBE
    FirstFrameProbe::install(
        window, [&state] { return state.fullFrame(); }, [&state] { return state.initialRoute().toUtf8(); });
#endif
    // Started once the window stands: its first route builds the full frame at once, so the answer
    // of the version check it starts always finds a navigator to open its dialog above.
    state.initState();
    const int status = app.exec();
    state.dispose();
    PreferenceStore::close();
    // The HTTP client's network thread ends here, while the application object still lives. Left
    // running, it keeps serving its idle keep-alive connection to the backend through the
    // process's exit, while static destructors take the toolkit apart around it.
    resetHttpClient();
    return status;
}

} // namespace MyApp
