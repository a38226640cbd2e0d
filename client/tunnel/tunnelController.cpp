#include "tunnelController.h"

#include "Screens/Connect/vpn/VpnChannel.h"
#include "channelNames.h"
#include "components/api.h"
#include "components/async.h"
#include "components/durations.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "components/pendingSaves.h"
#include "components/preferenceKeys.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "model/Language.h"
#include "rememberedProxyCredentials.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QPointer>

#include <cmath>

Q_LOGGING_CATEGORY(lcTunnel, "orbisgate.client.tunnel")

namespace names = channel::names;

namespace {
const QString kServerKey = PreferenceKeys::kServer.text.toString();
const QString kAutoConnectKey = PreferenceKeys::kAutoConnect.text.toString();
const QString kKillSwitchKey = PreferenceKeys::kKillSwitch.text.toString();
const QString kAllowLocalNetworkKey = PreferenceKeys::kAllowLocalNetwork.text.toString();

qint64 parseCounter(const std::optional<QString> &text, const char *name) {
    bool ok = false;
    const qint64 value = text.value_or(QStringLiteral("0")).toLongLong(&ok);
    if (!ok) {
        throw EventFormatError(std::string("\"") + name + "\" is not an integer");
    }
    return value;
}

int parseTimePart(const std::optional<QString> &text, const char *name) {
    bool ok = false;
    const double value = text.value_or(QStringLiteral("0")).toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e9) {
        throw EventFormatError(std::string("\"") + name + "\" is not a number");
    }
    return static_cast<int>(std::round(value)); // halves away from zero
}

template <typename Enum> const char *nameOf(Enum value) {
    return QMetaEnum::fromType<Enum>().valueToKey(int(value));
}

TunnelController::State stateOf(channel::TunnelStatus status) {
    switch (status) {
    case channel::TunnelStatus::Connecting:
        return TunnelController::State::Connecting;
    case channel::TunnelStatus::Connected:
        return TunnelController::State::Connected;
    case channel::TunnelStatus::Reasserting:
        return TunnelController::State::Reconnecting;
    case channel::TunnelStatus::Disconnecting:
        return TunnelController::State::Disconnecting;
    case channel::TunnelStatus::Disconnected:
        break;
    }
    return TunnelController::State::Disconnected;
}

TunnelController::State stateOf(LinkCause absence) {
    switch (failureFromLinkCause(absence)) {
    case TunnelFailure::NoAccess:
        return TunnelController::State::NoAccess;
    case TunnelFailure::HostUntrusted:
        return TunnelController::State::HostUntrusted;
    default:
        break;
    }
    return TunnelController::State::HostAbsent;
}

channel::TunnelStatus hostStatusOf(FlutterVpnStatus status) {
    switch (status) {
    case FlutterVpnStatus::connecting:
        return channel::TunnelStatus::Connecting;
    case FlutterVpnStatus::connected:
        return channel::TunnelStatus::Connected;
    case FlutterVpnStatus::disconnecting:
        return channel::TunnelStatus::Disconnecting;
    case FlutterVpnStatus::disconnected:
        break;
    }
    return channel::TunnelStatus::Disconnected;
}

bool isUnderWay(TunnelController::State state) {
    return state == TunnelController::State::Connecting || state == TunnelController::State::Connected ||
           state == TunnelController::State::Reconnecting;
}
} // namespace

TunnelController::TunnelController(QObject *parent) : QObject(parent) {
    m_clickGuard.setSingleShot(true);
    connect(&m_clickGuard, &QTimer::timeout, this, &TunnelController::changed);
    m_delayedAutoConnect.setSingleShot(true);
    connect(&m_delayedAutoConnect, &QTimer::timeout, this,
            [this] { Async::startDetached(btnClick(false), "delayed auto-connect"); });
    m_comeBack.setSingleShot(true);
    connect(&m_comeBack, &QTimer::timeout, this, &TunnelController::comeBack);
    connect(&m_autoConnectTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::Connected && m_intent != Intent::None) {
            Async::startDetached(btnClick(false, true), "auto-connect tick");
        }
    });
}

TunnelController::~TunnelController() = default;

QString TunnelController::stateLabel(State state) {
    switch (state) {
    case State::Unknown:
        return QStringLiteral("正在获取VPN状态");
    case State::HostAbsent:
        return QStringLiteral("VPN服务未运行");
    case State::NoAccess:
        return QStringLiteral("无权使用VPN服务");
    case State::HostUntrusted:
        return QStringLiteral("VPN服务不可信");
    case State::Connecting:
    case State::Reconnecting:
        return QStringLiteral("连接中");
    case State::Connected:
        return QStringLiteral("连接成功");
    case State::HeldClosed:
        return QStringLiteral("断网保护已开启，网络将保持关闭直到重新连接");
    case State::Disconnecting:
        return QStringLiteral("断开中");
    case State::Disconnected:
        break;
    }
    return QStringLiteral("未连接");
}

FlutterVpnStatus TunnelController::status() const {
    switch (m_state) {
    case State::Connecting:
    case State::Reconnecting:
    case State::HeldClosed: // on its way back: a press gives it up
        return FlutterVpnStatus::connecting;
    case State::Connected:
        return FlutterVpnStatus::connected;
    case State::Disconnecting:
        return FlutterVpnStatus::disconnecting;
    default:
        break;
    }
    return FlutterVpnStatus::disconnected;
}

bool TunnelController::hostPresent() const {
    return m_state != State::HostAbsent && m_state != State::NoAccess && m_state != State::HostUntrusted;
}

bool TunnelController::underWay() const {
    return isUnderWay(m_state);
}

// The only writer of the state.
void TunnelController::setState(State next, const char *why) {
    if (next == m_state) {
        return;
    }
    qCInfo(lcTunnel, "state %s -> %s (%s)", nameOf(m_state), nameOf(next), why);
    m_state = next;
    emit changed();
}

void TunnelController::setIntent(Intent next, const char *why) {
    if (next == m_intent) {
        return;
    }
    qCInfo(lcTunnel, "intent %s -> %s (%s)", nameOf(m_intent), nameOf(next), why);
    m_intent = next;
}

QCoro::Task<> TunnelController::beginSession() {
    QPointer<TunnelController> self(this);
    m_session = ++m_lastNumber;
    setIntent(Intent::StayConnected, "session began");
    startEventChannelListen();
    const StoredChoices stored = co_await getStoredChoices();
    if (!self) {
        co_return;
    }
    m_autoConnect = stored.autoConnect;
    m_killSwitch = stored.killSwitch;
    std::optional<FlutterVpnStatus> status;
    std::optional<LinkCause> absence;
    try {
        status = co_await VpnChannel::getVpnStatus();
    } catch (const VpnChannelError &error) {
        qCInfo(lcTunnel).noquote() << "VPN host status:" << error.what();
        absence = error.kind() == VpnChannelError::Kind::Channel ? error.linkCause() : LinkCause::NoHost;
    }
    if (!self) {
        co_return;
    }
    if (absence) {
        hostGone(*absence);
    } else if (!(*status == FlutterVpnStatus::connecting && m_state == State::Reconnecting)) {
        // The reply comes after the status event that follows our listen, so it is the newer one;
        // it only cannot tell a tunnel coming back from one coming up.
        applyStatus(hostStatusOf(*status), "the host's status at the session's start");
    }
    emit changed();
}

void TunnelController::serverListSettled(bool savedServerOffered) {
    emit changed(); // the chosen server is settled
    if (m_session == 0) {
        return;
    }
    if (m_state == State::Connected && !savedServerOffered) {
        setIntent(Intent::ReconnectLater, "the account no longer offers the tunnel's server");
        askHostToDisconnect(RefusalGoesTo::User);
    }
    if (m_autoConnect && m_intent != Intent::None) {
        startAutoConnect();
        if (status() == FlutterVpnStatus::disconnected) {
            m_delayedAutoConnect.start(Durations::scaled(Durations::delayedAutoConnect));
        }
    }
}

void TunnelController::endSession() {
    m_session = 0;
    setIntent(Intent::None, "signed out");
    m_delayedAutoConnect.stop();
    stopAutoConnect();
    m_comeBack.stop();
    if (m_attempt != 0) {
        qCInfo(lcTunnel, "the connect attempt under way ends with the session");
        endAttempt();
    }
    // No one is left to bring the tunnel back or to open the machine once it is down.
    if (killSwitchMayHold()) {
        LogManager::info(QStringLiteral("退出登录：断开断网保护下的连接"));
        askHostToDisconnect(RefusalGoesTo::Console);
    }
}

QCoro::Task<> TunnelController::btnClick(bool btnOpe, bool isAutoOpe) {
    if (m_clickGuard.isActive()) {
        co_return;
    }
    m_clickGuard.start(Durations::scaled(Durations::clickGuard));
    emit changed();

    if (m_state == State::HeldClosed) {
        // Only the user gives up a held tunnel; the controller's own timer brings it back.
        if (btnOpe) {
            giveUpHeldTunnel("the user gave up the tunnel the kill switch holds");
        }
        co_return;
    }
    if (status() == FlutterVpnStatus::disconnected) {
        // Without a host an automatic attempt can only fail; the state already says why, and the
        // next tick after the host is back connects.
        if (!hostPresent() && !btnOpe) {
            co_return;
        }
        co_await connectAttempt();
        co_return;
    }
    if (isAutoOpe) {
        co_return;
    }
    setIntent(btnOpe ? Intent::None : Intent::ReconnectLater,
              btnOpe ? "the user took the tunnel down"
                     : "the start's auto-connect found the tunnel under way");
    askHostToDisconnect(RefusalGoesTo::User);
}

void TunnelController::endAttempt() {
    m_attempt = 0;
    emit changed();
}

QCoro::Task<> TunnelController::connectAttempt() {
    QPointer<TunnelController> self(this);
    const quint64 attempt = ++m_lastNumber;
    m_attempt = attempt;
    setIntent(Intent::StayConnected, "connect attempt");
    emit changed();
    // Signing out ends the attempt where it waits: nothing reaches the host for a session that ended.
    const auto ended = [&] { return !self || self->m_attempt != attempt; };

    const ApiResult response = co_await Api::getConnectCount();
    if (ended()) {
        co_return;
    }
    emit recordsStale();
    if (!response) {
        endAttempt();
        co_return;
    }
    const QJsonObject data = response->data().toObject();
    const QJsonValue count = data.value(QLatin1String("connectCount"));
    const QJsonValue limit = data.value(QLatin1String("connectLimit"));
    if (!count.isDouble() || !limit.isDouble()) {
        // Nothing to compare: say so rather than spin or connect past the limit.
        qCWarning(lcTunnel) << "connect: the count answer holds no numbers";
        LoadingOverlay::showError(Language::trans(QStringLiteral("未知错误")));
        endAttempt();
        co_return;
    }
    if (count.toDouble() >= limit.toDouble()) {
        LoadingOverlay::showError(
            Language::trans(QStringLiteral("该账号连接数已达最大值，请先退出其他客户端的连接")));
        endAttempt();
        co_return;
    }

    const bool ok = co_await InfoModel::getAndUpdateServerList();
    if (ended()) {
        co_return;
    }
    endAttempt();
    if (!ok) {
        co_return;
    }
    emit changed(); // the picker offers exactly the list just fetched, an empty one too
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
    sendConnect(InfoModel::connectServer, security, "asked the host to connect");
    saveServer();
    emit changed();
}

void TunnelController::sendConnect(const QString &server, const QString &security, const char *why) {
    const bool hostHolds = m_state == State::HeldClosed && m_sent && m_sent->hostHolds;
    m_sent = SentConnect{server, security, m_killSwitch, hostHolds && m_killSwitch.on};
    Async::startDetached(askHostToConnect(server, InfoModel::tenantCode + InfoModel::username,
                                          InfoModel::password, security, m_killSwitch),
                         "VpnChannel.connect");
    // The connect is on its way to a host: the tunnel is under way before the host's first status
    // says so, and a pick in between must take down the tunnel this connect brings up. (A press
    // without a host only hears why the host cannot be asked.)
    if (m_state == State::Disconnected || m_state == State::HeldClosed) {
        setState(State::Connecting, why);
    }
}

bool TunnelController::killSwitchMayHold() const {
    return m_sent && m_sent->killSwitch.on && m_state != State::Disconnected && m_state != State::Unknown &&
           hostPresent();
}

void TunnelController::giveUpHeldTunnel(const char *why) {
    m_comeBack.stop();
    setIntent(Intent::None, why);
    LogManager::info(QStringLiteral("断开断网保护下的连接"));
    askHostToDisconnect(RefusalGoesTo::User);
    emit changed();
}

void TunnelController::afterKillSwitchTunnelDown(State before) {
    if (!m_killSwitch.on) {
        // Turned off since that connect: the machine opens now rather than at the next disconnect.
        askHostToDisconnect(RefusalGoesTo::Console);
        return;
    }
    setState(State::HeldClosed, "the kill switch keeps the machine closed");
    // A drop comes back at once; a try that failed waits a tick, as auto-connect does.
    m_comeBack.start(Durations::scaled(before == State::Connecting ? Durations::autoConnectTick
                                                                   : Durations::delayedAutoConnect));
    emit changed();
}

void TunnelController::comeBack() {
    if (m_state != State::HeldClosed || !m_sent || m_session == 0) {
        return;
    }
    LogManager::info(QStringLiteral("断网保护：直接通知native端重新连接vpn"));
    const SentConnect again = *m_sent;
    sendConnect(again.server, again.security, "brought back through the host alone");
    emit changed();
}

void TunnelController::releaseBeforeQuit() {
    if (!killSwitchMayHold()) {
        return;
    }
    m_comeBack.stop();
    setIntent(Intent::None, "quitting");
    LogManager::info(QStringLiteral("退出：断开断网保护下的连接"));
    // Held like a save: stopping waits for the host's reply (within its limit).
    Async::startDetached(
        []() -> QCoro::Task<> {
            const PendingSaves::Hold hold;
            try {
                co_await VpnChannel::disconnect();
            } catch (const VpnChannelError &error) {
                qCInfo(lcTunnel).noquote() << "tunnel left as it is at quitting:" << error.what();
            }
        }(),
        "VpnChannel.disconnect before quitting");
}

// The reply only says whether the host took the request; how the tunnel fares comes as events.
QCoro::Task<> TunnelController::askHostToConnect(QString server, QString username, QString password,
                                                 QString security, KillSwitchChoice killSwitch) {
    QPointer<TunnelController> self(this);
    std::optional<VpnChannelError> refusal;
    try {
        co_await VpnChannel::connect(std::move(server), std::move(username), std::move(password),
                                     std::move(security), killSwitch);
    } catch (const VpnChannelError &error) {
        refusal = error;
    }
    if (!self || !refusal) {
        co_return;
    }
    // Refused, the host's tunnel stays down, or there is no host to have one; only BUSY says one
    // is under way, and its status events tell which state it is in.
    const bool isChannel = refusal->kind() == VpnChannelError::Kind::Channel;
    const bool busy = refusal->kind() == VpnChannelError::Kind::HostError && refusal->code() == names::kBusy;
    if (m_state == State::Connecting && !busy) {
        if (m_intent == Intent::SwitchServer) {
            setIntent(Intent::StayConnected, "the host refused the connect");
        }
        setState(isChannel ? stateOf(refusal->linkCause()) : State::Disconnected,
                 "the host refused the connect");
    }
    reportRefusal(*refusal);
}

void TunnelController::askHostToDisconnect(RefusalGoesTo refusalGoesTo) {
    Async::startDetached(
        [](QPointer<TunnelController> self, RefusalGoesTo goesTo) -> QCoro::Task<> {
            std::optional<VpnChannelError> refusal;
            try {
                co_await VpnChannel::disconnect();
            } catch (const VpnChannelError &error) {
                refusal = error;
            }
            if (!self) {
                co_return;
            }
            if (!refusal) {
                // The host says nothing of opening the machine: its tunnel was down already.
                if (self->m_state == State::HeldClosed) {
                    self->setState(State::Disconnected, "the host opened the machine");
                }
                co_return;
            }
            // The tunnel stays as it is: a switch or a take-down of our own is off.
            if (self->m_intent == Intent::SwitchServer || self->m_intent == Intent::ReconnectLater) {
                self->setIntent(Intent::StayConnected, "the host refused the disconnect");
            }
            if (goesTo == RefusalGoesTo::User) {
                self->reportRefusal(*refusal);
            } else {
                qCInfo(lcTunnel).noquote() << "tunnel left as it is:" << refusal->what();
            }
        }(QPointer<TunnelController>(this), refusalGoesTo),
        "VpnChannel.disconnect");
}

// Nothing to tell the user who is about to sign in: without a host there is no tunnel, and
// another user's tunnel is not this client's to take down.
void TunnelController::takeDownBeforeSignIn() {
    // From here on the state is known, also to the tray beside the sign-in form.
    startEventChannelListen();
    askHostToDisconnect(RefusalGoesTo::Console);
}

void TunnelController::reportRefusal(const VpnChannelError &error) {
    switch (error.kind()) {
    case VpnChannelError::Kind::Channel:
        report(failureFromLinkCause(error.linkCause()), QString::fromStdString(error.what()));
        return;
    case VpnChannelError::Kind::HostError:
        report(failureFromReplyCode(error.code()), error.message().toString());
        return;
    case VpnChannelError::Kind::NotImplemented:
    case VpnChannelError::Kind::WrongReplyType:
        break;
    }
    report(TunnelFailure::Failed, QString::fromStdString(error.what()));
}

void TunnelController::report(TunnelFailure failure, const QString &hostReason) {
    const QString key = failureText(failure);
    LogManager::info(hostReason.isEmpty() ? key : key + QStringLiteral("：") + hostReason);
    QString shown = Language::trans(key);
    // The host's reason is what the user can act on when a profile or the server's certificate is
    // refused: it names the fault and whom to ask.
    if ((failure == TunnelFailure::ProfileRefused || failure == TunnelFailure::ServerNotTrusted) &&
        !hostReason.isEmpty()) {
        shown += QStringLiteral(": ") + hostReason;
    }
    LoadingOverlay::showError(shown);
    emit failed(failure, shown);
}

QCoro::Task<TunnelController::StoredChoices> TunnelController::getStoredChoices() {
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    co_return StoredChoices{prefs->boolean(kAutoConnectKey).value_or(false),
                            {prefs->boolean(kKillSwitchKey).value_or(false),
                             prefs->boolean(kAllowLocalNetworkKey).value_or(false)}};
}

void TunnelController::saveChoice(const QString &key, bool value) {
    Async::startDetached(
        [](QString name, bool on) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setBool(name, on);
        }(key, value),
        "saveChoice");
}

void TunnelController::saveAutoConnect() {
    saveChoice(kAutoConnectKey, m_autoConnect);
}

QCoro::Task<QString> TunnelController::getConnectServer() {
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    co_return prefs->string(kServerKey).value_or(QString());
}

void TunnelController::saveServer() {
    Async::startDetached(
        [](QString server) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setString(kServerKey, server);
        }(InfoModel::connectServer),
        "saveServer");
}

void TunnelController::startAutoConnect() {
    stopAutoConnect();
    if (!m_autoConnect) {
        return;
    }
    m_autoConnectTimer.start(Durations::scaled(Durations::autoConnectTick));
}

void TunnelController::stopAutoConnect() {
    m_autoConnectTimer.stop();
}

void TunnelController::pickServer(const QString &server) {
    LogManager::info(QStringLiteral("切换服务：从") + InfoModel::connectServer + QStringLiteral("到") +
                     server);
    if (server == InfoModel::connectServer) {
        return;
    }
    if (m_state == State::HeldClosed && m_sent) {
        // A disconnect would open the machine: the tunnel comes back on the pick instead.
        for (const ServerItem &item : std::as_const(InfoModel::serverList)) {
            if (item.server == server) {
                m_sent->server = item.server;
                m_sent->security = item.security;
            }
        }
        InfoModel::connectServer = server;
        emit changed();
        return;
    }
    // A tunnel under way is brought up again on the new server: also when it is still coming up,
    // or going down for an earlier pick.
    const bool switching = underWay() || m_intent == Intent::SwitchServer;
    if (switching) {
        setIntent(Intent::SwitchServer, "another server was picked");
    }
    // Only a switch has something to fail: with no tunnel, the disconnect is a formality the user
    // need not hear about.
    askHostToDisconnect(switching ? RefusalGoesTo::User : RefusalGoesTo::Console);
    InfoModel::connectServer = server;
    emit changed();
}

void TunnelController::setAutoConnect(bool on) {
    m_autoConnect = on;
    saveAutoConnect();
    if (m_autoConnect && m_session != 0) {
        startAutoConnect();
    } else {
        stopAutoConnect();
    }
    emit changed();
}

void TunnelController::setKillSwitch(bool on) {
    m_killSwitch.on = on;
    saveChoice(kKillSwitchKey, on);
    if (!on && m_state == State::HeldClosed) {
        giveUpHeldTunnel("the kill switch was turned off");
    }
    emit changed();
}

void TunnelController::setAllowLocalNetwork(bool on) {
    m_killSwitch.allowLocalNetwork = on;
    saveChoice(kAllowLocalNetworkKey, on);
    emit changed();
}

void TunnelController::startEventChannelListen() {
    if (m_listening) {
        return;
    }
    m_listening = true;
    QPointer<TunnelController> self(this);
    VpnChannel::eventChannelListener([self](const QVariant &event) {
        if (self) {
            self->dispatch(event);
        }
    });
    VpnChannel::watchHostPresence(this, [this](bool present, LinkCause absence) {
        if (!present) {
            hostGone(absence);
        }
        // Back again: the status the host sends right after we listen tells the state.
    });
}

void TunnelController::dispatch(const QVariant &event) {
    try {
        const EventMessage message = EventMessage::fromJson(event);
        if (message.type == names::kStatusEvent) {
            statusChange(message);
        } else if (message.type == names::kFlowEvent) {
            flowChange(message);
        } else if (message.type == names::kDurationEvent) {
            timeChange(message);
        } else if (message.type == names::kLogEvent) {
            logChange(message);
        } else if (message.type == names::kFailureEvent) {
            failureChange(message);
        } else if (message.type == names::kChallengeEvent) {
            challengeChange(message);
        } else if (message.type == names::kProxyCredentialsEvent) {
            proxyCredentialsChange(message);
        }
    } catch (const std::exception &error) {
        qCWarning(lcTunnel).noquote() << "unhandled error in a host event:" << error.what();
    }
}

void TunnelController::statusChange(const EventMessage &event) {
    if (!hostPresent()) {
        LogManager::info(QStringLiteral("VPN服务已恢复"));
    }
    // Any text the host does not send is no tunnel.
    applyStatus(channel::statusFromText(event.status.value_or(QString()))
                    .value_or(channel::TunnelStatus::Disconnected),
                "the host's status event");
}

void TunnelController::applyStatus(channel::TunnelStatus status, const char *why) {
    const State before = m_state;
    const State next = stateOf(status);
    // Down is all the host says of a tunnel it holds closed.
    if (before == State::HeldClosed && next == State::Disconnected) {
        return;
    }
    if (next != State::Connecting) {
        closeChallenge();
    }
    if (next != State::Connecting && next != State::Reconnecting) {
        closeProxyQuestion();
    }
    if (next == State::Disconnected) {
        resetCounters();
    }
    setState(next, why);
    emit changed();
    emit flowChanged();
    emit timeChanged();
    // Coming back after Reconnecting is the same connection: no second "connected".
    if (next == State::Connected && m_sent) {
        m_sent->hostHolds = m_sent->killSwitch.on;
    }
    if (next == State::Connected && before != State::Connected && before != State::Reconnecting) {
        m_pendingFailure.reset();
        emit tunnelConnected();
    }
    if (next != State::Disconnected) {
        return;
    }
    const auto reason = std::exchange(m_pendingFailure, std::nullopt);
    switch (m_intent) {
    case Intent::SwitchServer:
        setIntent(Intent::StayConnected, "down for the picked server");
        // Not a press: the click guard a press within the last second left up must not drop it.
        Async::startDetached(connectAttempt(), "reconnect after server switch");
        return;
    case Intent::ReconnectLater:
        setIntent(Intent::StayConnected, "taken down by the client");
        return;
    case Intent::None:
        return;
    case Intent::StayConnected:
        break;
    }
    if (isUnderWay(before)) {
        if (reason) {
            report(reason->first, reason->second);
        } else {
            report(before == State::Connecting ? TunnelFailure::Failed : TunnelFailure::Dropped);
        }
        // A first connect that never came up left the machine open: nothing holds it.
        if (m_sent && m_sent->killSwitch.on && m_sent->hostHolds) {
            afterKillSwitchTunnelDown(before);
        }
    }
}

void TunnelController::flowChange(const EventMessage &event) {
    if (m_state != State::Connected) {
        return;
    }
    const qint64 sent = parseCounter(event.sent, "sent");
    const qint64 received = parseCounter(event.received, "received");
    if (sent == m_flowSent && received == m_flowReceived) {
        return;
    }
    m_flowSent = sent;
    m_flowReceived = received;
    emit flowChanged();
}

void TunnelController::timeChange(const EventMessage &event) {
    if (m_state != State::Connected) {
        return;
    }
    const int hour = parseTimePart(event.hour, "hour");
    const int minute = parseTimePart(event.minute, "minute");
    const int second = parseTimePart(event.second, "second");
    if (hour == m_hour && minute == m_minute && second == m_second) {
        return;
    }
    m_hour = hour;
    m_minute = minute;
    m_second = second;
    emit timeChanged();
}

void TunnelController::logChange(const EventMessage &event) {
    LogManager::info(QStringLiteral("<winNative>") + event.log.value_or(QStringLiteral("log")));
}

// Kept until the disconnected status that follows it, which reports it.
void TunnelController::failureChange(const EventMessage &event) {
    m_pendingFailure =
        std::pair{failureFromEventCode(event.code.value_or(QString())), event.message.value_or(QString())};
    closeChallenge();
    closeProxyQuestion();
}

void TunnelController::challengeChange(const EventMessage &event) {
    HostChallenge challenge = HostChallenge::fromEvent(event);
    // Only a tunnel coming up can be waiting for a code; anything else is a stale or stray event.
    if (m_state != State::Connecting) {
        qCInfo(lcTunnel) << "a challenge while the tunnel is not connecting is ignored";
        return;
    }
    LogManager::info(QStringLiteral("需要验证码"));
    m_challenge = std::move(challenge);
    emit challengeRequested(m_challenge->text, m_challenge->echo);
}

bool TunnelController::answerChallenge(QString answer) {
    if (!m_challenge || !HostChallenge::answerFits(answer)) {
        return false;
    }
    closeChallenge();
    // A refusal goes to the console only: the answer fits, so the host refuses it only when no
    // challenge waits any more, and the tunnel's end that closed it is reported by its own events
    // (a failure, a timeout, the host gone).
    Async::startDetached(
        [](QString code) -> QCoro::Task<> {
            try {
                co_await VpnChannel::answerChallenge(std::move(code));
            } catch (const VpnChannelError &error) {
                qCInfo(lcTunnel).noquote() << "one-time code not taken:" << error.what();
            }
        }(std::move(answer)),
        "VpnChannel.answerChallenge");
    return true;
}

void TunnelController::cancelChallenge() {
    if (!m_challenge) {
        return;
    }
    closeChallenge();
    LogManager::info(QStringLiteral("取消验证码"));
    takeDownOnUsersCancel("the user cancelled the one-time code");
}

void TunnelController::takeDownOnUsersCancel(const char *why) {
    setIntent(Intent::None, why);
    askHostToDisconnect(RefusalGoesTo::User);
    emit changed();
}

void TunnelController::closeChallenge() {
    if (m_challenge) {
        m_challenge.reset();
        emit challengeClosed();
    }
}

void TunnelController::hostGone(LinkCause cause) {
    const State next = stateOf(cause);
    if (next == m_state) {
        return;
    }
    const bool wasWanted = underWay() && m_intent == Intent::StayConnected;
    const bool wasPresent = hostPresent();
    if (m_intent == Intent::SwitchServer || m_intent == Intent::ReconnectLater) {
        setIntent(Intent::StayConnected, "the host is gone");
    }
    m_pendingFailure.reset();
    closeChallenge();
    closeProxyQuestion();
    resetCounters();
    setState(next, qPrintable(linkCauseName(cause)));
    emit flowChanged();
    emit timeChanged();
    const TunnelFailure failure = failureFromLinkCause(cause);
    if (wasWanted) {
        report(failure);
    } else if (wasPresent || failure != TunnelFailure::HostAbsent) {
        LogManager::info(failureText(failure));
    }
}

void TunnelController::resetCounters() {
    m_hour = m_minute = m_second = 0;
    m_flowSent = m_flowReceived = 0;
}

void TunnelController::proxyCredentialsChange(const EventMessage &event) {
    HostProxyQuestion question = HostProxyQuestion::fromEvent(event);
    // Only a tunnel coming up or coming back goes through the proxy; anything else is stale.
    if (m_state != State::Connecting && m_state != State::Reconnecting) {
        qCInfo(lcTunnel) << "a proxy question while the tunnel is not connecting is ignored";
        return;
    }
    // The host asks again only once the earlier question is answered or gone.
    closeProxyQuestion();
    LogManager::info(QStringLiteral("代理服务器需要用户名和密码：") + question.kindLabel() + u' ' +
                     question.address());
    m_proxyQuestion = question;
    const quint64 number = ++m_proxyQuestionNumber;
    if (question.retry) {
        RememberedProxyCredentials::forget(question);
        askUserForProxyCredentials();
        return;
    }
    Async::startDetached(answerFromKeychain(std::move(question), number), "answerFromKeychain");
}

QCoro::Task<> TunnelController::answerFromKeychain(HostProxyQuestion question, quint64 number) {
    QPointer<TunnelController> self(this);
    std::optional<ProxyCredentials> remembered = co_await RememberedProxyCredentials::recall(question);
    if (!self || !self->m_proxyQuestion || self->m_proxyQuestionNumber != number) {
        co_return;
    }
    if (!remembered) {
        self->askUserForProxyCredentials();
        co_return;
    }
    LogManager::info(QStringLiteral("使用记住的代理用户名和密码"));
    self->sendProxyCredentials(std::move(*remembered));
}

void TunnelController::askUserForProxyCredentials() {
    m_proxyQuestionAsked = true;
    emit proxyCredentialsRequested();
}

std::optional<HostProxyQuestion> TunnelController::proxyQuestion() const {
    return m_proxyQuestionAsked ? m_proxyQuestion : std::nullopt;
}

bool TunnelController::answerProxyCredentials(ProxyCredentials credentials, bool remember) {
    if (!m_proxyQuestion || !m_proxyQuestionAsked ||
        credentials.problem() != ProxyCredentials::Problem::None) {
        return false;
    }
    if (remember) {
        RememberedProxyCredentials::remember(*m_proxyQuestion, credentials);
    }
    sendProxyCredentials(std::move(credentials));
    return true;
}

void TunnelController::sendProxyCredentials(ProxyCredentials credentials) {
    closeProxyQuestion();
    // A refusal goes to the console only, as a one-time code's does: the pair fits, so the host
    // refuses it only when no question waits any more (or it is too old to ask one, and the
    // tunnel's time limit ends the attempt), and that end is reported by the tunnel's own events.
    Async::startDetached(
        [](ProxyCredentials pair) -> QCoro::Task<> {
            try {
                co_await VpnChannel::answerProxyCredentials(std::move(pair.username),
                                                            std::move(pair.password));
            } catch (const VpnChannelError &error) {
                qCInfo(lcTunnel).noquote() << "proxy credentials not taken:" << error.what();
            }
        }(std::move(credentials)),
        "VpnChannel.answerProxyCredentials");
}

void TunnelController::cancelProxyCredentials() {
    if (!proxyQuestion()) {
        return;
    }
    closeProxyQuestion();
    LogManager::info(QStringLiteral("取消代理登录"));
    takeDownOnUsersCancel("the user cancelled the proxy's sign-in");
}

void TunnelController::closeProxyQuestion() {
    const bool asked = std::exchange(m_proxyQuestionAsked, false);
    m_proxyQuestion.reset();
    if (asked) {
        emit proxyCredentialsClosed();
    }
}
