#include "index.h"

#include "components/api.h"
#include "components/appVersion.h"
#include "components/async.h"
#include "components/durations.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "components/navigatorKey.h"
#include "components/preferenceStore.h"
#include "components/windowFit.h"
#include "model/Info.h"
#include "model/Language.h"
#include "vpn/VpnChannel.h"

#include <QDebug>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {
const QString kServerKey = QStringLiteral("SPKey_SERVER");
const QString kAutoConnectKey = QStringLiteral("SPKey_AUTOCONNECT");

qint64 parseCounter(const std::optional<QString> &text, const char *name)
{
    bool ok = false;
    const qint64 value = text.value_or(QStringLiteral("0")).toLongLong(&ok);
    if (!ok) {
        throw EventFormatError(std::string("\"") + name + "\" is not an integer");
    }
    return value;
}

int parseTimePart(const std::optional<QString> &text, const char *name)
{
    bool ok = false;
    const double value = text.value_or(QStringLiteral("0")).toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e9) {
        throw EventFormatError(std::string("\"") + name + "\" is not a number");
    }
    return static_cast<int>(std::round(value)); // halves away from zero
}
} // namespace

ConnectScreenState::ConnectScreenState(QObject *parent)
    : QObject(parent), m_buttonController(std::make_unique<ProgressButtonController>())
{
}

ConnectScreenState::~ConnectScreenState() { dispose(); }

void ConnectScreenState::initState()
{
    Async::startDetached(
        []() -> QCoro::Task<> {
            if (!co_await VpnChannel::prepare()) {
                co_await VpnChannel::prepare();
            }
        }(),
        "VpnChannel.prepare");
    startEventChannelListen();
    Async::startDetached(pageInit(), "ConnectScreenState.pageInit");
}

QCoro::Task<> ConnectScreenState::pageInit()
{
    QPointer<ConnectScreenState> self(this);
    const bool storedAutoConnect = co_await getAutoConnect();
    if (!self) {
        co_return;
    }
    autoConnect = storedAutoConnect;
    const FlutterVpnStatus status = co_await VpnChannel::getVpnStatus();
    if (!self) {
        co_return;
    }
    vpnStatus = status;
    redraw();

    refreshRecordsBeside();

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
        InfoModel::connectServer = found.isEmpty() ? InfoModel::serverList.constFirst().server : found;
    }
    redraw();

    if (vpnStatus == FlutterVpnStatus::connected && found.isEmpty()) {
        Async::startDetached(VpnChannel::disconnect(), "VpnChannel.disconnect");
    }
    if (autoConnect && keepConnected) {
        startAutoConnect();
        if (vpnStatus == FlutterVpnStatus::disconnected) {
            QTimer::singleShot(Durations::scaled(Durations::delayedAutoConnect), this, [this] {
                Async::startDetached(btnClick(false), "delayed auto-connect");
            });
        }
    }
}

// Refreshes the account records without waiting; the screen redraws when they arrive, if it is
// still there.
void ConnectScreenState::refreshRecordsBeside()
{
    Async::startDetached(
        [](QPointer<ConnectScreenState> screen) -> QCoro::Task<> {
            co_await InfoModel::getAndUpdateRecordList();
            if (screen) {
                screen->redraw();
            }
        }(QPointer<ConnectScreenState>(this)),
        "record list refresh");
}

QCoro::Task<> ConnectScreenState::btnClick(bool btnOpe, bool isAutoOpe)
{
    if (!canClick) {
        co_return;
    }
    canClick = false;
    // Bound to this state: a screen that is gone is not touched.
    QTimer::singleShot(Durations::scaled(Durations::clickGuard), this, [this] { canClick = true; });

    if (vpnStatus == FlutterVpnStatus::disconnected) {
        co_await connectAttempt();
        co_return;
    }
    if (isAutoOpe) {
        co_return;
    }
    Async::startDetached(VpnChannel::disconnect(), "VpnChannel.disconnect");
    if (btnOpe) {
        keepConnected = false;
    }
}

QCoro::Task<> ConnectScreenState::connectAttempt()
{
    QPointer<ConnectScreenState> self(this);
    keepConnected = true;
    m_buttonController->start();

    const ApiResult response = co_await Api::getConnectCount();
    refreshRecordsBeside();
    if (!self) {
        co_return;
    }
    if (!response) {
        m_buttonController->stop();
        co_return;
    }
    const QJsonObject data = response->data().toObject();
    const QJsonValue count = data.value(QLatin1String("connectCount"));
    const QJsonValue limit = data.value(QLatin1String("connectLimit"));
    if (!count.isDouble() || !limit.isDouble()) {
        // Nothing to compare: say so rather than spin or connect past the limit.
        qWarning() << "connect: the count answer holds no numbers";
        LoadingOverlay::showError(Language::trans(QStringLiteral("未知错误")));
        m_buttonController->stop();
        co_return;
    }
    if (count.toDouble() >= limit.toDouble()) {
        LoadingOverlay::showError(Language::trans(QStringLiteral("该账号连接数已达最大值，请先退出其他客户端的连接")));
        m_buttonController->stop();
        co_return;
    }

    const bool ok = co_await InfoModel::getAndUpdateServerList();
    if (!self) {
        co_return;
    }
    m_buttonController->stop();
    if (!ok) {
        co_return;
    }
    redraw(); // the picker offers exactly the list just fetched, an empty one too
    if (InfoModel::serverList.isEmpty()) {
        LoadingOverlay::showError(Language::trans(QStringLiteral("暂无可用服务")));
        co_return;
    }
    QString security;
    for (const ServerItem &item : InfoModel::serverList) {
        if (item.server == InfoModel::connectServer) {
            security = item.security;
            break;
        }
    }
    if (security.isEmpty()) {
        InfoModel::connectServer = InfoModel::serverList.constFirst().server;
        security = InfoModel::serverList.constFirst().security;
    }
    LogManager::info(QStringLiteral("开始通知native端连接vpn"));
    Async::startDetached(VpnChannel::connect(InfoModel::connectServer, InfoModel::tenantCode + InfoModel::username,
                                             InfoModel::password, security),
                         "VpnChannel.connect");
    saveServer();
    redraw();
}

QCoro::Task<QString> ConnectScreenState::getConnectServer()
{
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    co_return prefs->string(kServerKey).value_or(QString());
}

void ConnectScreenState::saveServer()
{
    Async::startDetached(
        [](QString server) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setString(kServerKey, server);
        }(InfoModel::connectServer),
        "saveServer");
}

QCoro::Task<bool> ConnectScreenState::getAutoConnect()
{
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    co_return prefs->boolean(kAutoConnectKey).value_or(false);
}

void ConnectScreenState::saveAutoConnect()
{
    Async::startDetached(
        [](bool value) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setBool(kAutoConnectKey, value);
        }(autoConnect),
        "saveAutoConnect");
}

void ConnectScreenState::startAutoConnect()
{
    stopAutoConnect();
    if (!autoConnect) {
        return;
    }
    autoConnectTimer = new QTimer(this);
    connect(autoConnectTimer, &QTimer::timeout, this, [this] {
        if (vpnStatus != FlutterVpnStatus::connected && keepConnected) {
            Async::startDetached(btnClick(false, true), "auto-connect tick");
        }
    });
    autoConnectTimer->start(Durations::scaled(Durations::autoConnectTick));
}

void ConnectScreenState::stopAutoConnect()
{
    if (autoConnectTimer) {
        autoConnectTimer->stop();
        autoConnectTimer->deleteLater();
        autoConnectTimer = nullptr;
    }
}

void ConnectScreenState::startEventChannelListen()
{
    QPointer<ConnectScreenState> self(this);
    VpnChannel::eventChannelListener([self](const QVariant &event) {
        if (self) {
            self->dispatch(event);
        }
    });
}

void ConnectScreenState::dispatch(const QVariant &event)
{
    try {
        const EventMessage message = EventMessage::fromJson(event);
        if (message.type == QLatin1String("status")) {
            statusChange(message);
        } else if (message.type == QLatin1String("flow")) {
            flowChange(message);
        } else if (message.type == QLatin1String("duration")) {
            timeChange(message);
        } else if (message.type == QLatin1String("log")) {
            logChange(message);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "unhandled error in a host event:" << error.what();
    }
}

void ConnectScreenState::statusChange(const EventMessage &event)
{
    vpnStatus = StrStuToEnumStu(event.status.value_or(QString()));
    if (vpnStatus == FlutterVpnStatus::disconnected) {
        timeHour = timeMinute = timeSecond = 0;
        flowSent = flowReceived = 0;
    }
    redraw();
    if (vpnStatus == FlutterVpnStatus::disconnected) {
        if (reconnectPending) {
            reconnectPending = false;
            Async::startDetached(btnClick(), "reconnect after server switch");
        }
    }
}

void ConnectScreenState::flowChange(const EventMessage &event)
{
    if (vpnStatus != FlutterVpnStatus::connected) {
        return;
    }
    const qint64 sent = parseCounter(event.sent, "sent");
    const qint64 received = parseCounter(event.received, "received");
    if (sent == flowSent && received == flowReceived) {
        return;
    }
    flowSent = sent;
    flowReceived = received;
    emit flowChanged();
}

void ConnectScreenState::timeChange(const EventMessage &event)
{
    if (vpnStatus != FlutterVpnStatus::connected) {
        return;
    }
    const int hour = parseTimePart(event.hour, "hour");
    const int minute = parseTimePart(event.minute, "minute");
    const int second = parseTimePart(event.second, "second");
    if (hour == timeHour && minute == timeMinute && second == timeSecond) {
        return;
    }
    timeHour = hour;
    timeMinute = minute;
    timeSecond = second;
    emit timeChanged();
}

void ConnectScreenState::logChange(const EventMessage &event)
{
    LogManager::info(QStringLiteral("<winNative>") + event.log.value_or(QStringLiteral("log")));
}

void ConnectScreenState::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    VpnChannel::eventChannelCancel();
    InfoModel::serverList = {};
    stopAutoConnect();
}

Rate ConnectScreenState::byteProcess(double x)
{
    if (!(x > 0)) {
        return {QStringLiteral("0.0"), QStringLiteral("b/s")};
    }
    static const char *const units[] = {"b/s", "Kb/s", "Mb/s", "Gb/s"};
    int unit = 0;
    while (unit < 3 && x > 1024) {
        x /= 1024;
        ++unit;
    }
    return {QString::number(x, 'f', 1), QLatin1String(units[unit])};
}

QString ConnectScreenState::timeToString(int n) { return n >= 10 ? QString::number(n) : '0' + QString::number(n); }

double ConnectScreenState::setRpx(double size, double windowWidth)
{
    const double width = std::min(windowWidth, 400.0);
    return std::floor(size * width / 400.0 * 100.0) / 100.0;
}

int ConnectScreenState::recordRowCount(double windowHeight, double topBarHeight, double topInset)
{
    return static_cast<int>(std::trunc((windowHeight - 400 - topBarHeight - topInset - 20 - 90) / 33));
}

double ConnectScreenState::layoutHeight(double windowHeight)
{
    return std::max(windowHeight, double(WindowFit::kDesignSize.height()));
}

void ConnectScreenState::pressButton() { Async::startDetached(btnClick(), "connect button"); }

void ConnectScreenState::serverPicked(const QString &server)
{
    LogManager::info(QStringLiteral("切换服务：从") + InfoModel::connectServer + QStringLiteral("到") + server);
    if (server == InfoModel::connectServer) {
        return;
    }
    if (vpnStatus == FlutterVpnStatus::connected) {
        reconnectPending = true;
    }
    Async::startDetached(VpnChannel::disconnect(), "VpnChannel.disconnect");
    InfoModel::connectServer = server;
    redraw();
}

void ConnectScreenState::autoConnectSwitched(bool value)
{
    autoConnect = value;
    saveAutoConnect();
    if (autoConnect) {
        startAutoConnect();
    } else {
        stopAutoConnect();
    }
    redraw();
}

void ConnectScreenState::signOut()
{
    LogManager::info(QStringLiteral("退出登录"));
    InfoModel::removeLoginState();
    NavigatorKey::pushNamedAndRemoveAll(QStringLiteral("/login"));
}

QString ConnectScreenState::statusName() const { return flutterVpnStatusText(vpnStatus).section(QLatin1Char('.'), 1); }

QString ConnectScreenState::timeText() const
{
    return timeToString(timeHour) + QStringLiteral(" : ") + timeToString(timeMinute) + QStringLiteral(" : ") +
           timeToString(timeSecond);
}

QString ConnectScreenState::username() const { return InfoModel::username; }

QString ConnectScreenState::version() { return appVersion; }

QString ConnectScreenState::connectServer() const { return InfoModel::connectServer; }

QVariantList ConnectScreenState::servers() const
{
    QVariantList entries;
    for (const ServerItem &item : InfoModel::serverList) {
        entries.append(QVariantMap{{QStringLiteral("area"), item.area}, {QStringLiteral("server"), item.server}});
    }
    return entries;
}

QVariantList ConnectScreenState::records() const
{
    QVariantList rows;
    for (const RecordItem &record : InfoModel::recordList) {
        rows.append(QVariantMap{{QStringLiteral("time"), record.time},
                                {QStringLiteral("osType"), record.osType},
                                {QStringLiteral("srcIp"), record.srcIp},
                                {QStringLiteral("describe"), record.describe}});
    }
    return rows;
}
