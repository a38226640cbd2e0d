// First frames of two screens whose content grows with the account: the connect screen with 500
// servers in its list next to the same screen with 2, and the log screen with 200 entries next to
// the same screen with 1. The client's real views, state classes and composition root run in this
// process, drawn as the client draws, in one window for both sides of a figure; the server list
// comes from the real dev backend over HTTPS and the tunnel's state from the real host. Every time
// ends at a frame the window put on screen; while a page slides in those come at the display's
// rate, so a time moves in steps of a frame. Runs under Xvfb in a private D-Bus session with a
// keyring (./dev bench sets that up).

#include "Screens/Connect/index.h"
#include "benchRow.h"
#include "clientRenderer.h"
#include "components/clientRoot.h"
#include "components/logManager.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "firstReadyFrame.h"
#include "inProcessClient.h"
#include "model/Info.h"
#include "seededBackend.h"
#include "testSupport.h"
#include "vpnHostProcess.h"

#include <QApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 9; // measured, after one unmeasured warm-up round
constexpr int kManyServers = 500;
constexpr int kFewServers = 2;
constexpr int kManyEntries = LogManager::cap;
constexpr int kOneEntry = 1;
constexpr auto kFrameTimeout = 20s;
const QString kLogKey = QStringLiteral("SPKey_FLUTTERLOG");

double msBetween(FirstReadyFrame::Clock::time_point from, FirstReadyFrame::Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Measures both sides of a figure in rounds: each round runs both, the side that goes first
// changing every round; the first round is a warm-up and is not kept. Each time goes to the log.
bool interleaved(const char *what, const std::function<std::optional<double>(int)> &measure, int floorSide,
                 int grownSide, QList<double> *floors, QList<double> *grown) {
    for (int round = -1; round < kRounds; ++round) {
        const bool floorFirst = round % 2 == 0;
        for (int side : floorFirst ? QList<int>{floorSide, grownSide} : QList<int>{grownSide, floorSide}) {
            const std::optional<double> ms = measure(side);
            if (!ms)
                return false;
            std::fprintf(stderr, "screenGrowth: %s, %d, round %d: %.2f ms\n", what, side, round, *ms);
            if (round >= 0)
                (side == floorSide ? floors : grown)->append(*ms);
        }
    }
    return true;
}

// The connect screen as a sign-in opens it: from the moment it is pushed to the first frame whose
// server picker holds the account's `servers` servers and shows the chosen one.
std::optional<double> connectScreenShown(InProcessClient &client, SeededBackend &backend, int servers) {
    // Signed out as the side navigation signs out; the login screen stands.
    if (QQuickItem *page = client.currentPage()) {
        if (auto *screen = page->findChild<ConnectScreenState *>(QStringLiteral("connectState")))
            screen->signOut();
    }
    if (!client.settleOn(QStringLiteral("/login")) || !backend.offerServers(servers) ||
        !signInDemoUser(QStringLiteral("bench"))) {
        std::fprintf(stderr, "screenGrowth: no sign-in with %d servers\n", servers);
        return std::nullopt;
    }
    client.collectGarbage();
    QPointer<QQuickItem> picker;
    FirstReadyFrame frame(client.window(), [&] {
        return picker && picker->property("count").toInt() == servers &&
               !picker->property("displayText").toString().isEmpty();
    });
    const auto pushed = FirstReadyFrame::Clock::now();
    // What the login screen does once the backend has accepted the sign-in.
    InfoModel::saveLoginSuccInfoMsg();
    NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/connect"));
    picker = findItem(client.currentPage(), QStringLiteral("serverPicker"));
    const auto shown = frame.wait(kFrameTimeout);
    if (!shown || !client.settleOn(QStringLiteral("/connect"))) {
        std::fprintf(stderr, "screenGrowth: the connect screen never showed %d servers\n", servers);
        return std::nullopt;
    }
    return msBetween(pushed, *shown);
}

// A request's entry, as the client logs every backend call.
QString requestEntry(int i) {
    return QStringLiteral(
               "description：获取服务器列表\nbaseUrl：https://localhost/proxy/quillora\npath：/api/vpn-users/"
               "client/auth/getEnableVpnConfig\nmethod：GET\ntraceId：[%1]\ncode：0\nstatusCode：200")
        .arg(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
}

// The stored log holds exactly `entries` entries, written through the log itself.
bool storeLog(int entries) {
    run([]() -> QCoro::Task<> { (co_await PreferenceStore::handle())->remove(kLogKey); }());
    for (int i = 0; i < entries; ++i)
        LogManager::info(requestEntry(i));
    return waitForTaskEnd("LogManager.info") && run(LogManager::getLogList()).size() == entries;
}

// The log screen as the side navigation opens it: from the press on its entry to the first frame
// whose list holds the `entries` entries and shows the newest one's card.
std::optional<double> logScreenShown(InProcessClient &client, int entries) {
    if (!storeLog(entries) || !client.settleOn(QStringLiteral("/connect"))) {
        std::fprintf(stderr, "screenGrowth: no log of %d entries to open\n", entries);
        return std::nullopt;
    }
    QQuickItem *entry = client.visibleItem(QStringLiteral("navLog"));
    if (!entry) {
        std::fprintf(stderr, "screenGrowth: the side navigation has no log entry\n");
        return std::nullopt;
    }
    client.collectGarbage();
    QPointer<QQuickItem> list;
    FirstReadyFrame frame(client.window(), [&] {
        if (!list || list->property("count").toInt() != entries)
            return false;
        QQuickItem *newest = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, newest), Q_ARG(int, 0));
        return newest && newest->objectName() == QStringLiteral("logCard%1").arg(entries);
    });
    const QPoint centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
    const auto pressed = FirstReadyFrame::Clock::now();
    QTest::mouseClick(client.window(), Qt::LeftButton, Qt::NoModifier, centre);
    if (client.currentPage() && client.currentPage()->objectName() == QLatin1String("/log"))
        list = findItem(client.currentPage(), QStringLiteral("logList"));
    const auto shown = frame.wait(kFrameTimeout);
    if (!shown || !NavigatorKey::pop() || !client.settleOn(QStringLiteral("/connect"))) {
        std::fprintf(stderr, "screenGrowth: the log screen never showed %d entries\n", entries);
        return std::nullopt;
    }
    return msBetween(pressed, *shown);
}

bool openSideNavigation(InProcessClient &client) {
    QQuickItem *button = client.visibleItem(QStringLiteral("menuButton"));
    if (!button)
        return false;
    QTest::mouseClick(client.window(), Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    return client.settleOn(QStringLiteral("/connect")) && client.visibleItem(QStringLiteral("navLog"));
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(
            stderr,
            "screenGrowth: needs an X display and a D-Bus session with a keyring (see ./dev bench)\n");
        return 2;
    }
    drawAsTheClientDraws();
    ClientSettings settings = ClientSettings::fromBuild();
    settings.storeScope = QStringLiteral("OrbisgateBench-screenGrowth");
    VpnHostProcess host;
    SeededBackend backend(kManyServers);
    if (!host.start() || !backend.start(settings)) {
        std::fprintf(stderr, "screenGrowth: the dev backend or the host did not start\n");
        return 1;
    }
    settings.hostSocketPath = host.socketPath();
    InProcessClient client;
    if (!client.start(settings) || !client.settleOn(QStringLiteral("/login"))) {
        std::fprintf(stderr, "screenGrowth: the client did not open on the login screen\n");
        return 1;
    }

    QList<double> fewServers, manyServers;
    if (!interleaved(
            "connect screen, servers",
            [&](int servers) { return connectScreenShown(client, backend, servers); }, kFewServers,
            kManyServers, &fewServers, &manyServers))
        return 1;
    benchRow::ratioRow(QStringLiteral("first frame of the connect screen: %1 servers").arg(kManyServers),
                       fewServers, manyServers, "ms", 1.5);

    QList<double> oneEntry, manyEntries;
    if (!openSideNavigation(client) ||
        !interleaved(
            "log screen, entries", [&](int entries) { return logScreenShown(client, entries); }, kOneEntry,
            kManyEntries, &oneEntry, &manyEntries))
        return 1;
    benchRow::ratioRow(QStringLiteral("first frame of the log screen: %1 entries").arg(kManyEntries),
                       oneEntry, manyEntries, "ms", 1.5);
    client.stop();
    return 0;
}
