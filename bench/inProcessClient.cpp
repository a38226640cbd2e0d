/*
 * Runs the client's window inside the benchmark process and tells a benchmark when it is quiet.
 * start() installs the settings, builds state and engine, loads the window and waits for a page.
 * From then on the navigator's current item is the page that settleOn() checks, and stop() takes
 * everything down in reverse.
 */
#include "inProcessClient.h"

#include "components/async.h"
#include "components/clientRoot.h"
#include "components/navigatorKey.h"
#include "components/pendingSaves.h"
#include "components/preferenceStore.h"
#include "myApp.h"
#include "testSupport.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

constexpr int kIdleMs = 300;

// The detached tasks that opening, using and leaving the sign-in, connect and log screens start.
const char *const kScreenTasks[] = {
    "InfoModel.init",
    "checkVersion",
    "loadLocaleSettings",
    "ConnectScreenState.pageInit",
    "VpnChannel.prepare",
    "record list refresh",
    "LogScreenState.loadEntries",
    "LogManager.info",
    "saveLoginSuccInfoMsg",
    "removeLoginState",
};

// Pending saves are counted apart from the named tasks, and both must be at zero.
bool screenTasksEnded() {
    for (const char *task : kScreenTasks) {
        if (Async::runningCount(task) != 0)
            return false;
    }
    return PendingSaves::count() == 0;
}

// Depth first, first match wins. A hidden item ends the search of its whole subtree, so a name on
// a hidden page is not found.
QQuickItem *visibleNamed(QQuickItem *item, const QString &name) {
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = visibleNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

InProcessClient::InProcessClient() = default;

InProcessClient::~InProcessClient() {
    stop();
}

bool InProcessClient::start(const ClientSettings &settings) {
    ClientRoot::install(settings);
    m_state = std::make_unique<MyAppState>();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_window = MyApp::load(*m_engine, *m_state);
    if (!m_window)
        return false;
    m_state->initState();
    return TestSupport::waitUntil([this] { return currentPage() != nullptr; });
}

// Does nothing without an engine, so the destructor may follow an explicit stop(). Pending saves
// are waited for before the store they write to is closed.
void InProcessClient::stop() {
    if (!m_engine)
        return;
    m_engine.reset();
    m_state.reset();
    m_window = nullptr;
    TestSupport::waitUntil([] { return PendingSaves::count() == 0; });
    PreferenceStore::close();
}

QQuickItem *InProcessClient::currentPage() const {
    QQuickItem *navigator = NavigatorKey::currentState();
    return navigator ? navigator->property("currentItem").value<QQuickItem *>() : nullptr;
}

QQuickItem *InProcessClient::visibleItem(const QString &name) const {
    return m_window ? visibleNamed(m_window->contentItem(), name) : nullptr;
}

bool InProcessClient::settleOn(const QString &route) {
    const bool settled = TestSupport::waitUntil([&] {
        QQuickItem *page = currentPage();
        return page && page->objectName() == route &&
               !NavigatorKey::currentState()->property("busy").toBool() && screenTasksEnded();
    });
    QTest::qWait(kIdleMs);
    // Checked again because a task may have started during the idle time.
    return settled && screenTasksEnded();
}

void InProcessClient::collectGarbage() {
    if (m_engine)
        m_engine->collectGarbage();
}
