#include "VpnChannel.h"

#include "channelNames.h"
#include "hostLink.h"
#include "orderedMap.h"

#include <QCoreApplication>
#include <QPointer>

namespace names = channel::names;

namespace {

// Owned by the application object, and closed when the application ends.
QPointer<HostLink> _link;
std::optional<EventSubscription> _eventSubscription;
// Not reset by configure(), so a number is not reused after a reconfiguration; the first
// subscription gets 1.
quint64 _lastSubscription = 0;

// Run by the application's destructor before it deletes its objects, while it still delivers
// events. Closing the link ends the calls under way; delivering the ends now, as the next turn of
// the event loop would have, lets every caller resume and finish, so that none stays suspended
// with its coroutine frames for the rest of the process.
void closeWithTheApplication() {
    _eventSubscription.reset();
    delete _link.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

} // namespace

void VpnChannel::configure(const QString &socketPath) {
    delete _link.data();
    _eventSubscription.reset();
    _link = new HostLink(socketPath, QCoreApplication::instance());
    // An application runs its routines once, when it ends: each new link registers again, once.
    qRemovePostRoutine(closeWithTheApplication);
    qAddPostRoutine(closeWithTheApplication);
}

HostLink &VpnChannel::link() {
    if (!_link)
        throw VpnChannelError::channel(LinkCause::NoHost, QStringLiteral("no VPN host socket configured"));
    return *_link;
}

QCoro::Task<bool> VpnChannel::prepare() {
    co_return true;
}

QCoro::Task<std::optional<QString>> VpnChannel::callForText(QString method, QVariant argument) {
    QCoro::Task<channel::Envelope> call =
        link().call(QString(names::kMethodChannel), method, std::move(argument));
    std::optional<channel::Envelope> answered;
    try {
        answered = co_await call;
    } catch (const HostLinkError &error) {
        throw VpnChannelError::channel(error.cause(), QString::fromStdString(error.what()));
    }
    const channel::Envelope reply = std::move(*answered);
    switch (reply.kind) {
    case channel::Envelope::Kind::Error:
        throw VpnChannelError::hostError(reply.code, reply.message, reply.details);
    case channel::Envelope::Kind::NotImplemented:
        throw VpnChannelError::notImplemented(method);
    case channel::Envelope::Kind::Success:
        break;
    }
    if (!reply.result.isValid())
        co_return std::nullopt;
    if (reply.result.typeId() != QMetaType::QString)
        throw VpnChannelError::wrongReplyType(method, reply.result);
    co_return reply.result.toString();
}

QCoro::Task<> VpnChannel::connect(QString server, QString username, QString password, QString security,
                                  KillSwitchChoice killSwitch) {
    const auto flag = [](bool on) { return (on ? names::kTrue : names::kFalse).toString(); };
    // The local network is let through only beside the kill switch: without it nothing is closed.
    const channel::OrderedMap argument{
        {names::kConnectServer.toString(), server},
        {names::kConnectUsername.toString(), username},
        {names::kConnectPassword.toString(), password},
        {names::kConnectSecurity.toString(), security},
        {names::kConnectKillSwitch.toString(), flag(killSwitch.on)},
        {names::kConnectAllowLocalNetwork.toString(), flag(killSwitch.on && killSwitch.allowLocalNetwork)}};
    QCoro::Task<std::optional<QString>> reply =
        callForText(QString(names::kConnect), QVariant::fromValue(argument));
    co_await reply;
}

QCoro::Task<std::optional<QString>> VpnChannel::disconnect() {
    QCoro::Task<std::optional<QString>> reply = callForText(QString(names::kDisconnect), QVariant());
    std::optional<QString> text = co_await reply;
    co_return text;
}

QCoro::Task<> VpnChannel::answerChallenge(QString answer) {
    QVariant argument =
        QVariant::fromValue(channel::OrderedMap{{QString(names::kChallengeAnswer), std::move(answer)}});
    QCoro::Task<std::optional<QString>> reply =
        callForText(QString(names::kAnswerChallenge), std::move(argument));
    co_await reply;
}

QCoro::Task<> VpnChannel::answerProxyCredentials(QString username, QString password) {
    QVariant argument = QVariant::fromValue(channel::OrderedMap{
        {QString(names::kProxyUsername), std::move(username)},
        {QString(names::kProxyPassword), std::move(password)},
    });
    QCoro::Task<std::optional<QString>> reply =
        callForText(QString(names::kAnswerProxyCredentials), std::move(argument));
    co_await reply;
}

QCoro::Task<FlutterVpnStatus> VpnChannel::getVpnStatus() {
    QCoro::Task<std::optional<QString>> reply = callForText(QString(names::kGetVpnStatus), QVariant());
    const std::optional<QString> status = co_await reply;
    co_return StrStuToEnumStu(status.value_or(QString()));
}

void VpnChannel::eventChannelListener(EventCallback onEvent) {
    link().listen(std::move(onEvent));
    _eventSubscription = EventSubscription{++_lastSubscription};
}

void VpnChannel::eventChannelCancel() {
    if (!_eventSubscription)
        return;
    _eventSubscription.reset();
    if (_link)
        _link->cancel();
}

const std::optional<EventSubscription> &VpnChannel::eventSubscription() {
    return _eventSubscription;
}

void VpnChannel::watchHostPresence(QObject *context,
                                   std::function<void(bool present, LinkCause absence)> onChange) {
    QObject::connect(&link(), &HostLink::presenceChanged, context, std::move(onChange));
}
