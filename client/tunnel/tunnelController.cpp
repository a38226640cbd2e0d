#include "tunnelController.h"

#include "Screens/Connect/vpn/VpnChannel.h"
#include "components/api.h"
#include "components/async.h"
#include "components/durations.h"
#include "components/loadingOverlay.h"
#include "components/logManager.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "model/Language.h"

#include <QDebug>
#include <QJsonObject>
#include <QPointer>

#include <cmath>

namespace {
const QString kServerKey = QStringLiteral("SPKey_SERVER");
const QString kAutoConnectKey = QStringLiteral("SPKey_AUTOCONNECT");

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

bool isUnderWay(FlutterVpnStatus status) {
    return status == FlutterVpnStatus::connected || status == FlutterVpnStatus::connecting;
}
} // namespace

TunnelController::TunnelController(QObject *parent) : QObject(parent) {
    m_clickGuard.setSingleShot(true);
    connect(&m_clickGuard, &QTimer::timeout, this, [this] {
        m_canClick = true;
        emit changed();
    });
    m_delayedAutoConnect.setSingleShot(true);
    connect(&m_delayedAutoConnect, &QTimer::timeout, this,
            [this] { Async::startDetached(btnClick(false), "delayed auto-connect"); });
    connect(&m_autoConnectTimer, &QTimer::timeout, this, [this] {
        if (m_status != FlutterVpnStatus::connected && m_keepConnected) {
            Async::startDetached(btnClick(false, true), "auto-connect tick");
        }
    });
}

TunnelController::~TunnelController() = default;

TunnelController::State TunnelController::state() const {
    if (!m_hostPresent) {
        return State::HostAbsent;
    }
    switch (m_status) {
    case FlutterVpnStatus::connected:
        return State::Connected;
    case FlutterVpnStatus::connecting:
        return State::Connecting;
    case FlutterVpnStatus::disconnecting:
        return State::Disconnecting;
    case FlutterVpnStatus::disconnected:
        break;
    }
    return State::Disconnected;
}

QCoro::Task<> TunnelController::beginSession() {
    QPointer<TunnelController> self(this);
    m_inSession = true;
    startEventChannelListen();
    const bool storedAutoConnect = co_await getAutoConnect();
    if (!self) {
        co_return;
    }
    m_autoConnect = storedAutoConnect;
    std::optional<FlutterVpnStatus> status;
    try {
        status = co_await VpnChannel::getVpnStatus();
    } catch (const VpnChannelError &error) {
        qInfo().noquote() << "VPN host status:" << error.what();
    }
    if (!self) {
        co_return;
    }
    if (status) {
        m_hostPresent = true;
        applyStatus(*status);
    } else {
        hostGone();
    }
    emit changed();
}

void TunnelController::serverListSettled(bool savedServerOffered) {
    emit changed(); // the chosen server is settled
    if (!m_inSession) {
        return;
    }
    if (m_status == FlutterVpnStatus::connected && !savedServerOffered) {
        askHostToDisconnect();
    }
    if (m_autoConnect && m_keepConnected) {
        startAutoConnect();
        if (m_status == FlutterVpnStatus::disconnected) {
            m_delayedAutoConnect.start(Durations::scaled(Durations::delayedAutoConnect));
        }
    }
}

void TunnelController::endSession() {
    m_inSession = false;
    m_reconnectPending = false;
    m_delayedAutoConnect.stop();
    stopAutoConnect();
}

QCoro::Task<> TunnelController::btnClick(bool btnOpe, bool isAutoOpe) {
    if (!m_canClick) {
        co_return;
    }
    m_canClick = false;
    m_clickGuard.start(Durations::scaled(Durations::clickGuard));

    if (m_status == FlutterVpnStatus::disconnected) {
        // Without a host an automatic attempt can only fail; the state already says why, and the
        // next tick after the host is back connects.
        if (!m_hostPresent && !btnOpe) {
            co_return;
        }
        co_await connectAttempt();
        co_return;
    }
    if (isAutoOpe) {
        co_return;
    }
    askHostToDisconnect();
    if (btnOpe) {
        m_keepConnected = false;
    }
}

QCoro::Task<> TunnelController::connectAttempt() {
    QPointer<TunnelController> self(this);
    m_keepConnected = true;
    setChecking(true);

    const ApiResult response = co_await Api::getConnectCount();
    if (!self) {
        co_return;
    }
    emit recordsStale();
    if (!response) {
        setChecking(false);
        co_return;
    }
    const QJsonObject data = response->data().toObject();
    const QJsonValue count = data.value(QLatin1String("connectCount"));
    const QJsonValue limit = data.value(QLatin1String("connectLimit"));
    if (!count.isDouble() || !limit.isDouble()) {
        // Nothing to compare: say so rather than spin or connect past the limit.
        qWarning() << "connect: the count answer holds no numbers";
        LoadingOverlay::showError(Language::trans(QStringLiteral("未知错误")));
        setChecking(false);
        co_return;
    }
    if (count.toDouble() >= limit.toDouble()) {
        LoadingOverlay::showError(
            Language::trans(QStringLiteral("该账号连接数已达最大值，请先退出其他客户端的连接")));
        setChecking(false);
        co_return;
    }

    const bool ok = co_await InfoModel::getAndUpdateServerList();
    if (!self) {
        co_return;
    }
    setChecking(false);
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
    Async::startDetached(askHostToConnect(InfoModel::connectServer,
                                          InfoModel::tenantCode + InfoModel::username, InfoModel::password,
                                          security),
                         "VpnChannel.connect");
    saveServer();
    emit changed();
}

// The reply only says whether the host took the request; how the tunnel fares comes as events.
QCoro::Task<> TunnelController::askHostToConnect(QString server, QString username, QString password,
                                                 QString security) {
    QPointer<TunnelController> self(this);
    std::optional<VpnChannelError> refusal;
    try {
        co_await VpnChannel::connect(std::move(server), std::move(username), std::move(password),
                                     std::move(security));
    } catch (const VpnChannelError &error) {
        refusal = error;
    }
    if (self && refusal) {
        reportRefusal(*refusal);
    }
}

void TunnelController::askHostToDisconnect(RefusalGoesTo refusalGoesTo) {
    m_disconnectAsked = true;
    Async::startDetached(
        [](QPointer<TunnelController> self, RefusalGoesTo goesTo) -> QCoro::Task<> {
            std::optional<VpnChannelError> refusal;
            try {
                co_await VpnChannel::disconnect();
            } catch (const VpnChannelError &error) {
                refusal = error;
            }
            if (!self || !refusal) {
                co_return;
            }
            self->m_disconnectAsked = false;
            if (goesTo == RefusalGoesTo::User) {
                self->reportRefusal(*refusal);
            } else {
                qInfo().noquote() << "tunnel left as it is before the sign-in:" << refusal->what();
            }
        }(QPointer<TunnelController>(this), refusalGoesTo),
        "VpnChannel.disconnect");
}

// Nothing to tell the user who is about to sign in: without a host there is no tunnel, and
// another user's tunnel is not this client's to take down.
void TunnelController::takeDownBeforeSignIn() {
    askHostToDisconnect(RefusalGoesTo::Console);
}

void TunnelController::reportRefusal(const VpnChannelError &error) {
    switch (error.kind()) {
    case VpnChannelError::Kind::Channel:
        report(TunnelFailure::HostAbsent, QString::fromStdString(error.what()));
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
    // The host's reason is what the user can act on when a profile is refused.
    if (failure == TunnelFailure::ProfileRefused && !hostReason.isEmpty()) {
        shown += QStringLiteral(": ") + hostReason;
    }
    LoadingOverlay::showError(shown);
    emit failed(failure, shown);
}

QCoro::Task<bool> TunnelController::getAutoConnect() {
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    co_return prefs->boolean(kAutoConnectKey).value_or(false);
}

void TunnelController::saveAutoConnect() {
    Async::startDetached(
        [](bool value) -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            prefs->setBool(kAutoConnectKey, value);
        }(m_autoConnect),
        "saveAutoConnect");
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
    // A tunnel under way is brought up again on the new server: also when it is still coming up,
    // or going down for an earlier pick.
    if (isUnderWay(m_status) || m_reconnectPending) {
        m_reconnectPending = true;
    }
    askHostToDisconnect();
    InfoModel::connectServer = server;
    emit changed();
}

void TunnelController::setAutoConnect(bool on) {
    m_autoConnect = on;
    saveAutoConnect();
    if (m_autoConnect && m_inSession) {
        startAutoConnect();
    } else {
        stopAutoConnect();
    }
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
    VpnChannel::watchHostPresence(this, [this](bool present) {
        if (!present) {
            hostGone();
        }
        // Back again: the status the host sends right after we listen tells the state.
    });
}

void TunnelController::dispatch(const QVariant &event) {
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
        } else if (message.type == QLatin1String("failure")) {
            failureChange(message);
        } else if (message.type == QLatin1String("challenge")) {
            challengeChange(message);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "unhandled error in a host event:" << error.what();
    }
}

void TunnelController::statusChange(const EventMessage &event) {
    const bool wasAbsent = !m_hostPresent;
    m_hostPresent = true;
    if (wasAbsent) {
        LogManager::info(QStringLiteral("VPN服务已恢复"));
    }
    applyStatus(StrStuToEnumStu(event.status.value_or(QString())));
}

void TunnelController::applyStatus(FlutterVpnStatus status) {
    const FlutterVpnStatus before = m_status;
    m_status = status;
    if (status != FlutterVpnStatus::connecting) {
        closeChallenge();
    }
    if (status == FlutterVpnStatus::disconnected) {
        resetCounters();
    }
    emit changed();
    emit flowChanged();
    emit timeChanged();
    if (status == FlutterVpnStatus::connected && before != FlutterVpnStatus::connected) {
        m_pendingFailure.reset();
        emit tunnelConnected();
    }
    if (status != FlutterVpnStatus::disconnected) {
        return;
    }
    const bool asked = std::exchange(m_disconnectAsked, false);
    const auto reason = std::exchange(m_pendingFailure, std::nullopt);
    if (m_reconnectPending) {
        m_reconnectPending = false;
        Async::startDetached(btnClick(), "reconnect after server switch");
        return;
    }
    if (!asked && isUnderWay(before)) {
        if (reason) {
            report(reason->first, reason->second);
        } else {
            report(before == FlutterVpnStatus::connected ? TunnelFailure::Dropped : TunnelFailure::Failed);
        }
    }
}

void TunnelController::flowChange(const EventMessage &event) {
    if (m_status != FlutterVpnStatus::connected) {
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
    if (m_status != FlutterVpnStatus::connected) {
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
}

void TunnelController::challengeChange(const EventMessage &event) {
    HostChallenge challenge = HostChallenge::fromEvent(event);
    // Only a tunnel coming up can be waiting for a code; anything else is a stale or stray event.
    if (m_status != FlutterVpnStatus::connecting || !m_hostPresent) {
        qInfo() << "a challenge while the tunnel is not connecting is ignored";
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
                qInfo().noquote() << "one-time code not taken:" << error.what();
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
    askHostToDisconnect();
    m_keepConnected = false; // as a press would: auto-connect does not ask again at once
    emit changed();
}

void TunnelController::closeChallenge() {
    if (m_challenge) {
        m_challenge.reset();
        emit challengeClosed();
    }
}

void TunnelController::hostGone() {
    if (!m_hostPresent) {
        return;
    }
    const bool wasUnderWay = isUnderWay(m_status) && !m_disconnectAsked;
    m_hostPresent = false;
    m_status = FlutterVpnStatus::disconnected;
    m_disconnectAsked = false;
    m_reconnectPending = false;
    m_pendingFailure.reset();
    closeChallenge();
    resetCounters();
    emit changed();
    emit flowChanged();
    emit timeChanged();
    if (wasUnderWay) {
        report(TunnelFailure::HostAbsent);
    } else {
        LogManager::info(failureText(TunnelFailure::HostAbsent));
    }
}

void TunnelController::setChecking(bool checking) {
    if (m_checking != checking) {
        m_checking = checking;
        emit changed();
    }
}

void TunnelController::resetCounters() {
    m_hour = m_minute = m_second = 0;
    m_flowSent = m_flowReceived = 0;
}
