/*
 * Builds, drives and tears down a client inside the test's own process. A test installs the result
 * of freshSettings with startProcess, works through run or through the real root view from
 * loadRootView, and closes the store with stopProcess. Waiting goes through waitUntil, which keeps
 * the event loop turning so that timers and queued calls can proceed. Session and language are
 * process-wide, so what signInDemoUser or openConnectScreen sets stays for the code after it.
 */
#include "testSupport.h"

#include "Screens/Connect/index.h"
#include "components/api.h"
#include "components/async.h"
#include "components/clientRoot.h"
#include "components/durations.h"
#include "components/pendingSaves.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QUuid>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OrbisgatePlugin)

namespace TestSupport {

ClientSettings freshSettings(const QString &scope, double timeScale) {
    ClientSettings settings;
    settings.backendHost = QStringLiteral("127.0.0.1:9");
    settings.hostSocketPath = QStringLiteral("/nonexistent/vpnhost.sock");
    settings.storeScope = scope;
    settings.timeScale = timeScale;
    settings.machineId = [] { return QByteArray("test-machine-guid"); };
    return settings;
}

void startProcess(const ClientSettings &settings) {
    ClientRoot::install(settings);
}

void stopProcess() {
    // As the client stops: the saves under way finish first.
    waitUntil([] { return PendingSaves::count() == 0; }, Durations::savesOnStop);
    PreferenceStore::close();
}

QString preferenceFile(const QString &scope) {
    // The object is made only to be asked for its path. The scope is both organization and
    // application name, so on Linux a scope x gives x/x.conf in the user's configuration
    // directory.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, scope, scope).fileName();
}

QByteArray preferenceFileText(const QString &scope) {
    QFile file(preferenceFile(scope));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline and once more after the last sleep, so one that
    // already holds succeeds even with a timeout of zero.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

QString uniqueScope(const QString &prefix) {
    // Id128 is 32 hexadecimal digits without dashes; the first 12 keep 48 random bits and a short
    // name.
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

bool signInDemoUser(const QString &clientId) {
    const ApiResult answer = run(Api::userLogin({{"username", "demo"},
                                                 {"password", "demo1234"},
                                                 {"tenantCode", "demo"},
                                                 {"clientId", clientId},
                                                 {"osType", InfoModel::osType},
                                                 {"version", "24.1.1"}}));
    // A code that is missing or no integer reads as -1 and counts as a refusal. The session is
    // written only past this point, so a refused login leaves InfoModel as it was.
    if (!answer || answer->code().toInt(-1) != 0)
        return false;
    InfoModel::token = answer->data().toObject().value(QStringLiteral("token")).toString();
    InfoModel::username = QStringLiteral("demo");
    InfoModel::password = QStringLiteral("demo1234");
    InfoModel::tenantCode = QStringLiteral("demo");
    return true;
}

std::unique_ptr<RootView> loadRootView() {
    auto view = std::make_unique<RootView>();
    view->state = std::make_unique<MyAppState>();
    view->engine = std::make_unique<QQmlApplicationEngine>();
    view->window = MyApp::load(*view->engine, *view->state);
    return view;
}

ConnectScreenState *openConnectScreen(std::unique_ptr<RootView> &view, const QString &lang) {
    Language::lang = lang;
    InfoModel::initialRoute = QStringLiteral("/connect");
    view = loadRootView();
    view->window->resize(400, 720);
    ConnectScreenState *state = nullptr;
    // QVERIFY leaves its function with a bare return, which a function returning a pointer does
    // not allow. The lambda returns nothing, and a failed check leaves state null.
    [&] {
        QVERIFY(waitUntil([&] { return view->currentPage() != nullptr; }));
        state = view->currentPage()->findChild<ConnectScreenState *>(QStringLiteral("connectState"));
        QVERIFY(state);
    }();
    return state;
}

QQuickItem *RootView::navigator() const {
    return findItem(window, QStringLiteral("navigator"));
}

QQuickItem *RootView::currentPage() const {
    QQuickItem *stack = navigator();
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

int RootView::depth() const {
    QQuickItem *stack = navigator();
    return stack ? stack->property("depth").toInt() : 0;
}

QQuickItem *findItem(QObject *root, const QString &objectName) {
    if (!root) {
        return nullptr;
    }
    if (auto *window = qobject_cast<QQuickWindow *>(root)) {
        root = window->contentItem();
    }
    if (root->objectName() == objectName) {
        return qobject_cast<QQuickItem *>(root);
    }
    // Visual children are searched first because an item's visual parent need not be its QObject
    // parent, as with the delegates of a Repeater. The findChild at the end still finds items
    // owned by root but outside its visual tree.
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItem(child, objectName)) {
                return found;
            }
        }
    }
    return root->findChild<QQuickItem *>(objectName);
}

QList<QQuickItem *> findItems(QQuickItem *root, const QString &objectName) {
    QList<QQuickItem *> found;
    // A queue: taking from the front and adding children at the back gives the breadth-first
    // order. Root must not be null.
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item->objectName() == objectName) {
            found << item;
        }
        pending << item->childItems();
    }
    return found;
}

bool waitForTaskEnd(const char *task) {
    // A count of zero is all it asks for, so a call made before the task has started returns true
    // at once.
    if (waitUntil([task] { return Async::runningCount(task) == 0; })) {
        return true;
    }
    qWarning().noquote() << "the task" << task << "never ended";
    return false;
}

bool answerOfLaterRequest() {
    if (run(Api::versionCheck()).has_value()) {
        return true;
    }
    qWarning().noquote() << "the later request was not answered";
    return false;
}

} // namespace TestSupport

namespace TestSupport {

bool postedWorkDone(std::chrono::milliseconds limit) {
    // Shared with the queued lambda, which may still run after a timeout has ended this function.
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return waitUntil([&] { return *ran; }, limit);
}

} // namespace TestSupport

#include "components/loadingOverlay.h"

namespace TestSupport {

ErrorToasts::ErrorToasts() {
    // The lambda holds this, and the overlay may outlive the object, so the destructor has to
    // disconnect.
    m_connection = QObject::connect(LoadingOverlay::instance(), &LoadingOverlay::changed, [this] {
        const LoadingOverlay *overlay = LoadingOverlay::instance();
        if (overlay->kind() == LoadingOverlay::Kind::Error)
            texts << overlay->text();
    });
}

ErrorToasts::~ErrorToasts() {
    QObject::disconnect(m_connection);
}

} // namespace TestSupport
