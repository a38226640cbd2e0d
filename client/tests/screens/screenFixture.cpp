/*
 * Runs a client inside the test process against a development backend and drives it through real
 * mouse, key and accessibility events. A test starts the backend first, because starting the
 * client copies the backend's host and the test CA into the client's settings. Starting the client
 * creates the view that page lookup, input and frame waits then work on, so those steps belong
 * between startClient and stopClient. Backend behaviour is set up and inspected through scenario
 * requests and the request journal. Steps that can fail log a message and return false, while
 * recorders on the side collect toasts and launched URLs.
 */
#include "screenFixture.h"

#include "components/api.h"
#include "components/logManager.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "myApp.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

namespace Screens9 {

namespace {
// Always returns false, so `condition || fail(...)` yields the step's result and logs only when
// the condition did not hold.
bool fail(const QString &what) {
    qWarning().noquote() << what;
    return false;
}
} // namespace

OverlayRecorder::OverlayRecorder() {
    // Passing `this` as context ends the connection with the recorder, so the lambda cannot run on
    // a destroyed one.
    connect(LoadingOverlay::instance(), &LoadingOverlay::changed, this, [this] {
        const LoadingOverlay *overlay = LoadingOverlay::instance();
        if (overlay->kind() == LoadingOverlay::Kind::None) {
            return;
        }
        // The copy is stored before the callback runs, so `onShown` already finds it in `shown`
        // and may change the overlay without altering the record.
        const Toast toast{overlay->kind(), overlay->text()};
        shown << toast;
        if (onShown) {
            onShown(toast);
        }
    });
}

QStringList OverlayRecorder::texts(LoadingOverlay::Kind kind) const {
    QStringList list;
    for (const Toast &toast : shown) {
        if (toast.kind == kind) {
            list << toast.text;
        }
    }
    return list;
}

UrlCatcher::UrlCatcher(const QStringList &schemes) : m_schemes(schemes) {
    for (const QString &scheme : schemes) {
        // Qt calls the slot by its name, so renaming `open` would break this without a compile
        // error.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
}

UrlCatcher::~UrlCatcher() {
    for (const QString &scheme : std::as_const(m_schemes)) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

bool ClientFixture::startBackend() {
    if (!pki.ok()) {
        return fail(QStringLiteral("the test PKI could not be made"));
    }
    // Assigning replaces an earlier backend, which is destroyed only after the new object has been
    // constructed.
    backend = std::make_unique<DevBackend>(pki);
    return backend->start() || fail(QStringLiteral("the dev backend did not start"));
}

void ClientFixture::resetBackend() {
    backend->scenario("POST", QStringLiteral("/scenario/reset"));
}

bool ClientFixture::startClient(const QString &lang, double timeScale) {
    ClientSettings settings = freshSettings(uniqueScope(QStringLiteral("screens")), timeScale);
    settings.backendHost = backend->host();
    settings.extraCaPath = pki.trustedCa();
    if (!hostSocketPath.isEmpty()) {
        settings.hostSocketPath = hostSocketPath;
    }
    startProcess(settings);
    LoadingOverlay::setDismissOnTap(false); // as a process starts: the root turns it on
    // The language is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would live in the temporary lambda. It is stored before the root view loads.
    run([](QString language) -> QCoro::Task<> {
        PreferenceStore *prefs = co_await PreferenceStore::handle();
        prefs->setString(QStringLiteral("SPKey_LOCALE"), language);
    }(lang));
    view = loadRootView();
    if (!view->window) {
        return fail(QStringLiteral("the root view did not load"));
    }
    if (beforeLoading)
        beforeLoading(*view);
    view->state->initState();
    // Start-up reads the keychain over D-Bus: on a loaded machine that can take more than the usual 5 s.
    constexpr int kStartTimeoutMs = 20000;
    // A non-empty route means a first page exists. The two waits run one after the other with a
    // limit each, so a failing start can take about 40 s.
    if (!waitUntil([&] { return !route().isEmpty(); }, std::chrono::milliseconds(kStartTimeoutMs)) ||
        !QTest::qWaitForWindowExposed(view->window, kStartTimeoutMs)) {
        return fail(QStringLiteral("the full frame did not appear"));
    }
    return true;
}

// Afterwards page() and item() return null and route() is empty, but click, typeKeys and nextFrame
// use the view unchecked and need a new startClient.
void ClientFixture::stopClient() {
    view.reset();
    LoadingOverlay::dismiss();
    stopProcess();
}

bool ClientFixture::createUser(const QString &tenant, const QString &user, const QString &password) {
    return scenario("POST", QStringLiteral("/scenario/users/%1/%2").arg(tenant, user),
                    {{QStringLiteral("password"), password}});
}

// Only obtains a token; the client's own state stays as it was until useSession is called.
std::optional<ClientFixture::Session> ClientFixture::signIn(const QString &tenant, const QString &user,
                                                            const QString &password) {
    const QJsonObject body{{"username", user},    {"password", password},        {"tenantCode", tenant},
                           {"clientId", "tests"}, {"osType", InfoModel::osType}, {"version", "24.1.1"}};
    const ApiResult answer = run(Api::userLogin(body));
    // A failed call, data that is not an object and a missing token all end as an empty string, so
    // one check covers them.
    const QString token =
        answer ? answer->data().toObject().value(QStringLiteral("token")).toString() : QString();
    if (token.isEmpty()) {
        fail(QStringLiteral("signing in %1/%2 failed").arg(tenant, user));
        return std::nullopt;
    }
    return Session{tenant, user, password, token};
}

void ClientFixture::useSession(const Session &session) {
    InfoModel::token = session.token;
    InfoModel::username = session.user;
    InfoModel::password = session.password;
    InfoModel::tenantCode = session.tenant;
}

bool ClientFixture::scenario(const QByteArray &method, const QString &path, const QJsonObject &body) {
    const QJsonObject answer = backend->scenario(method, path, body);
    // The default of -1 makes a missing or non-numeric code count as refused; with toInt's usual
    // default of 0, an empty answer would pass.
    return answer.value(QStringLiteral("code")).toInt(-1) == 0 ||
           fail(QStringLiteral("scenario %1 %2 refused: %3")
                    .arg(QString::fromLatin1(method), path,
                         QString::fromUtf8(QJsonDocument(answer).toJson())));
}

bool ClientFixture::addFault(const QString &path, const QJsonObject &fault) {
    QJsonObject full = fault;
    // Replaces any "path" already in the fault; the caller's object is untouched because `full` is
    // a copy.
    full.insert(QStringLiteral("path"), path);
    return scenario("POST", QStringLiteral("/scenario/faults"), full);
}

QList<QJsonObject> ClientFixture::sentBodies(const QString &path) {
    QList<QJsonObject> bodies;
    for (const QJsonValue &request : backend->requests(path)) {
        const QString body = request.toObject().value(QStringLiteral("body")).toString();
        // The journal holds each body as text, hence the second parse. A body that is not a JSON
        // object becomes an empty object, so list positions still match the requests.
        bodies << QJsonDocument::fromJson(body.toUtf8()).object();
    }
    return bodies;
}

bool ClientFixture::open(const QString &route) {
    if (!NavigatorKey::pushNamed(route)) {
        return fail(QStringLiteral("no route %1").arg(route));
    }
    // Relies on a page's objectName being equal to its route. Waiting for `busy` to clear keeps
    // later clicks from hitting a page still in motion.
    return waitUntil(
               [&] { return this->route() == route && !view->navigator()->property("busy").toBool(); }) ||
           fail(QStringLiteral("%1 did not open").arg(route));
}

QQuickItem *ClientFixture::page() const {
    return view ? view->currentPage() : nullptr;
}

QString ClientFixture::route() const {
    return page() ? page()->objectName() : QString();
}

QQuickItem *ClientFixture::item(const QString &objectName) const {
    // The page on top first (pages beneath may hold the same names), then dialogs over the window.
    if (QQuickItem *onPage = findItem(page(), objectName)) {
        return onPage;
    }
    return view ? findItem(view->window, objectName) : nullptr;
}

bool ClientFixture::click(QQuickItem *target) {
    if (!target || !target->isVisible()) {
        return fail(QStringLiteral("nothing visible to click"));
    }
    // An unscaled 100x40 item at scene position (20, 10) is clicked at (70, 30). Whatever lies on
    // top at that point gets the event, and true means only that it was sent.
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(view->window, Qt::LeftButton, {}, centre);
    return true;
}

bool ClientFixture::pressAccessibly(QQuickItem *target) {
    QAccessibleInterface *accessible = target ? QAccessible::queryAccessibleInterface(target) : nullptr;
    if (!accessible || !accessible->actionInterface()) {
        return fail(QStringLiteral("the control has no accessible actions"));
    }
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

bool ClientFixture::type(QQuickItem *field, const QString &text) {
    if (!field) {
        return fail(QStringLiteral("no field to type into"));
    }
    field->forceActiveFocus();
    // Clearing first makes the text replace the old content. The comparison at the end catches
    // lost focus or filtered input: a field limited to 4 characters turns "12345" into "1234" and
    // the step fails.
    field->setProperty("text", QString());
    typeKeys(text);
    return field->property("text").toString() == text ||
           fail(QStringLiteral("typing %1 did not arrive").arg(text));
}

void ClientFixture::typeKeys(const QString &text) {
    for (const QChar character : text) {
        // The character travels as the event's text, so no key code is needed for Chinese input.
        // The loop goes by UTF-16 unit, so a character outside the basic plane arrives as two
        // events.
        QTest::sendKeyEvent(QTest::Click, view->window, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

bool ClientFixture::waitForLogEntry(const QString &text) {
    return waitUntil([&] {
               // The log is read again on each poll; a matching entry from before the call also
               // satisfies the wait.
               const QStringList entries = run(LogManager::getLogList());
               return std::any_of(entries.cbegin(), entries.cend(),
                                  [&](const QString &entry) { return entry.contains(text); });
           }) ||
           fail(QStringLiteral("no log entry with %1").arg(text));
}

bool ClientFixture::waitForVersionCheck() {
    // The entry is written once the answer is in; the task ends once the answer has been handled.
    return waitForLogEntry(QStringLiteral("获取版本可用性接口")) && waitForTaskEnd("checkVersion");
}

bool ClientFixture::nextFrame() {
    constexpr int kNoFrameLimitMs = 10000;
    // The spy must exist before the update is requested, or the frame could be missed. The request
    // is needed because an idle window draws nothing.
    QSignalSpy swapped(view->window, &QQuickWindow::frameSwapped);
    view->window->update();
    return swapped.wait(kNoFrameLimitMs) || fail(QStringLiteral("no frame was drawn"));
}

// Call this from a test's _data function; the column has to be added before the rows that fill it.
void addLanguageRows() {
    QTest::addColumn<QString>("lang");
    QTest::newRow("zh") << QStringLiteral("zh");
    QTest::newRow("en") << QStringLiteral("en");
}

} // namespace Screens9
