/*
 * Keeps a screen's copies of the tunnel controller's values current and turns the user's presses
 * into calls on that controller. The constructor copies everything once and then follows the
 * controller's signals; each handler copies before it emits, so a view that reads on notification
 * finds the new value. Separately, initState starts pageInit, which begins the session, loads the
 * server list, settles the chosen server and then tells the controller. The server list, chosen
 * server, user name and records are shared InfoModel state, so a change there reaches the view at
 * the next redraw or `changed`.
 */
#include "index.h"

#include "components/appVersion.h"
#include "components/async.h"
#include "components/clientRoot.h"
#include "components/logManager.h"
#include "components/navigatorKey.h"
#include "components/windowFit.h"
#include "model/Info.h"
#include "model/Language.h"
#include "tunnel/tunnelController.h"
#include "vpn/VpnChannel.h"

#include <QDebug>
#include <QMetaEnum>

#include <algorithm>
#include <cmath>

ConnectScreenState::ConnectScreenState(QObject *parent)
    : QObject(parent), m_tunnel(ClientRoot::tunnel()),
      m_buttonController(std::make_unique<ProgressButtonController>()) {
    // Fills the fields without emitting, so a screen opened over a running tunnel starts with its
    // current values.
    followTunnel();
    followFlow();
    followTime();
    followServerList();
    connect(&m_tunnel, &TunnelController::changed, this, [this] {
        followTunnel();
        announceChange();
    });
    connect(&m_tunnel, &TunnelController::flowChanged, this, [this] {
        followFlow();
        emit flowChanged();
    });
    connect(&m_tunnel, &TunnelController::timeChanged, this, [this] {
        followTime();
        emit timeChanged();
    });
    connect(&m_tunnel, &TunnelController::recordsStale, this, &ConnectScreenState::refreshRecordsBeside);
}

ConnectScreenState::~ConnectScreenState() {
    dispose();
}

void ConnectScreenState::followTunnel() {
    vpnStatus = m_tunnel.status();
    autoConnect = m_tunnel.autoConnect();
    if (m_tunnel.checking()) {
        m_buttonController->start();
    } else {
        m_buttonController->stop();
    }
}

void ConnectScreenState::followFlow() {
    flowSent = m_tunnel.flowSent();
    flowReceived = m_tunnel.flowReceived();
}

// Makes the picker's entries again when the server list is another one, and says so. A list still
// shared with the one the entries were made from is that same list unchanged: a change to either
// would have detached it.
bool ConnectScreenState::followServerList() {
    if (m_entriesFrom.isSharedWith(InfoModel::serverList)) {
        return false;
    }
    // Holding a copy, not just an address, keeps the old data alive, so a new list cannot land in
    // the same memory and pass for the old one.
    m_entriesFrom = InfoModel::serverList;
    m_serverEntries.clear();
    for (const ServerItem &item : std::as_const(m_entriesFrom)) {
        m_serverEntries.append(
            QVariantMap{{QStringLiteral("area"), item.area}, {QStringLiteral("server"), item.server}});
    }
    return true;
}

// A view reads a list property again for every element it takes from it, and re-runs whatever
// reads it at each of its notifications: the entries are made once per server list and notified
// only when it is another one.
void ConnectScreenState::announceChange() {
    if (followServerList()) {
        emit serversChanged();
    }
    emit changed();
}

void ConnectScreenState::followTime() {
    timeHour = m_tunnel.hour();
    timeMinute = m_tunnel.minute();
    timeSecond = m_tunnel.second();
}

void ConnectScreenState::initState() {
    // The lambda must capture nothing: a coroutine reads captures through its closure, which is
    // gone after this statement although the body may still be suspended. A false answer is
    // followed by one more try, whose result is dropped.
    Async::startDetached(
        []() -> QCoro::Task<> {
            if (!co_await VpnChannel::prepare()) {
                co_await VpnChannel::prepare();
            }
        }(),
        "VpnChannel.prepare");
    Async::startDetached(pageInit(), "ConnectScreenState.pageInit");
}

QCoro::Task<> ConnectScreenState::pageInit() {
    // The screen can be destroyed during any co_await below, so self is checked after each one
    // before a member is touched.
    QPointer<ConnectScreenState> self(this);
    // The auto-connect choice and the host's status; no host is a state the screen shows.
    co_await m_tunnel.beginSession();
    if (!self) {
        co_return;
    }
    redraw();

    refreshRecordsBeside();

    // A failed load stops here: the chosen server stays as it was and the controller is not told
    // that the list has settled.
    const bool ok = co_await InfoModel::getAndUpdateServerList();
    if (!self || !ok) {
        co_return;
    }
    const QString saved = co_await getConnectServer();
    if (!self) {
        co_return;
    }
    QString found;
    for (const ServerItem &item : InfoModel::serverList) {
        if (item.server == saved) {
            found = item.server;
            break;
        }
    }
    if (InfoModel::serverList.isEmpty()) {
        InfoModel::connectServer.clear();
    } else {
        // A saved server that is no longer listed gives way to the first entry: with a and b
        // listed and c saved, a is chosen and serverListSettled gets false.
        InfoModel::connectServer = found.isEmpty() ? InfoModel::serverList.constFirst().server : found;
    }
    redraw();
    // Comes after the choice is stored, so connectServer is already settled when the controller
    // reacts.
    m_tunnel.serverListSettled(!found.isEmpty());
}

// Refreshes the account records without waiting; the screen redraws when they arrive, if it is
// still there.
void ConnectScreenState::refreshRecordsBeside() {
    // The pointer is passed as a parameter because parameters are kept in the coroutine's frame,
    // while a capture would die with the closure.
    Async::startDetached(
        [](QPointer<ConnectScreenState> screen) -> QCoro::Task<> {
            co_await InfoModel::getAndUpdateRecordList();
            if (screen) {
                screen->redraw();
            }
        }(QPointer<ConnectScreenState>(this)),
        "record list refresh");
}

// Hands on the controller's own task instead of awaiting it, so nothing of this screen is used
// once the call has returned.
QCoro::Task<> ConnectScreenState::btnClick(bool btnOpe, bool isAutoOpe) {
    return m_tunnel.btnClick(btnOpe, isAutoOpe);
}

QCoro::Task<QString> ConnectScreenState::getConnectServer() {
    return TunnelController::getConnectServer();
}

// The tunnel and its policy go on without the screen (the policy ends with the session).
void ConnectScreenState::dispose() {
    // The destructor calls this too, so after an explicit call the shared list, perhaps filled
    // again since, is not emptied twice.
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    InfoModel::serverList = {};
}

Rate ConnectScreenState::byteProcess(double x) {
    // Written as a negation so that NaN, for which every comparison is false, ends here along with
    // zero and negative rates.
    if (!(x > 0)) {
        return {QStringLiteral("0.0"), QStringLiteral("b/s")};
    }
    static const char *const units[] = {"b/s", "Kb/s", "Mb/s", "Gb/s"};
    int unit = 0;
    // The comparison is strict: 1024 stays "1024.0" b/s, while 1536 becomes "1.5" Kb/s. The limit
    // of 3 keeps the index inside the table, so larger rates just grow in Gb/s.
    while (unit < 3 && x > 1024) {
        x /= 1024;
        ++unit;
    }
    return {QString::number(x, 'f', 1), QLatin1String(units[unit])};
}

QString ConnectScreenState::timeToString(int n) {
    return n >= 10 ? QString::number(n) : '0' + QString::number(n);
}

// For example, size 15 at width 350 gives 13.125, cut to 13.12; at width 500 it stays 15.
double ConnectScreenState::setRpx(double size, double windowWidth) {
    const double width = std::min(windowWidth, 400.0);
    return std::floor(size * width / 400.0 * 100.0) / 100.0;
}

// Takes the fixed heights off the window and drops a partial row: 800 with a top bar of 56 and no
// inset leaves 234, which is 7 rows of 33. A window lower than the fixed parts gives zero or a
// negative count.
int ConnectScreenState::recordRowCount(double windowHeight, double topBarHeight, double topInset) {
    return static_cast<int>(std::trunc((windowHeight - 400 - topBarHeight - topInset - 20 - 90) / 33));
}

double ConnectScreenState::layoutHeight(double windowHeight) {
    return std::max(windowHeight, double(WindowFit::kDesignSize.height()));
}

void ConnectScreenState::pressButton() {
    Async::startDetached(btnClick(), "connect button");
}

void ConnectScreenState::serverPicked(const QString &server) {
    m_tunnel.pickServer(server);
}

void ConnectScreenState::autoConnectSwitched(bool value) {
    m_tunnel.setAutoConnect(value);
}

void ConnectScreenState::killSwitchSwitched(bool value) {
    m_tunnel.setKillSwitch(value);
}

void ConnectScreenState::allowLocalNetworkSwitched(bool value) {
    m_tunnel.setAllowLocalNetwork(value);
}

bool ConnectScreenState::choicesApplyNextConnect() const {
    switch (m_tunnel.state()) {
    case TunnelController::State::Connecting:
    case TunnelController::State::Connected:
    case TunnelController::State::Reconnecting:
        return true;
    // A state not listed above, one added later included, counts as no tunnel under way.
    default:
        return false;
    }
}

void ConnectScreenState::signOut() {
    LogManager::info(QStringLiteral("退出登录"));
    InfoModel::removeLoginState();
    NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/login"));
}

QString ConnectScreenState::statusName() const {
    QString name =
        QString::fromLatin1(QMetaEnum::fromType<TunnelController::State>().valueToKey(int(m_tunnel.state())));
    // Needs a declared State value: for any other, valueToKey returns null and there is no first
    // character to lower.
    name[0] = name[0].toLower();
    return name;
}

bool ConnectScreenState::canClick() const {
    return m_tunnel.canClick();
}

// 1, 2 and 3 read "01 : 02 : 03".
QString ConnectScreenState::timeText() const {
    return timeToString(timeHour) + QStringLiteral(" : ") + timeToString(timeMinute) + QStringLiteral(" : ") +
           timeToString(timeSecond);
}

QString ConnectScreenState::username() const {
    return InfoModel::username;
}

QString ConnectScreenState::version() {
    return appVersion;
}

QString ConnectScreenState::connectServer() const {
    return InfoModel::connectServer;
}

QVariantList ConnectScreenState::servers() const {
    return m_serverEntries;
}

// Built anew at each read, unlike the servers, so it follows recordList without a cache to keep in
// step.
QVariantList ConnectScreenState::records() const {
    QVariantList rows;
    for (const RecordItem &record : InfoModel::recordList) {
        rows.append(QVariantMap{{QStringLiteral("time"), record.time},
                                {QStringLiteral("osType"), record.osType},
                                {QStringLiteral("srcIp"), record.srcIp},
                                {QStringLiteral("describe"), record.describe}});
    }
    return rows;
}
