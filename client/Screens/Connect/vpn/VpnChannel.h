#pragma once

#include "eventMessage.h"
#include "status.h"
#include "vpnChannelError.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class HostLink;
class QObject;

// What the host keeps closed around the tunnel it brings up: with the kill switch, nothing leaves
// outside the tunnel while it is up, comes back or is brought up again after a drop, until the
// owner disconnects; allowLocalNetwork keeps the local network reachable beside it.
struct KillSwitchChoice {
    bool on = false;
    bool allowLocalNetwork = false;
    bool operator==(const KillSwitchChoice &) const = default;
};

// The one subscription to the host's event stream that VpnChannel keeps.
struct EventSubscription {
    quint64 number = 0; // which eventChannelListener call made it
};

// The only code that talks to the VPN host, over the channels "flutter_vpn" and
// "flutter_vpn_eventchannel". The operations fail with VpnChannelError and catch nothing.
class VpnChannel {
public:
    using EventCallback = std::function<void(const QVariant &event)>;

    // Set once by the composition root: the host's socket. Configuring again starts over
    // with no connection and no subscription.
    static void configure(const QString &socketPath);

    // Completes with true; the host needs no preparation here.
    static QCoro::Task<bool> prepare();
    // Asks the host to bring the tunnel up; completes once it has replied (the reply is dropped).
    // An older host ignores the kill switch's keys.
    static QCoro::Task<> connect(QString server, QString username, QString password, QString security,
                                 KillSwitchChoice killSwitch = {});
    // Asks the host to take the tunnel down; completes with its reply text, or null.
    static QCoro::Task<std::optional<QString>> disconnect();
    static QCoro::Task<FlutterVpnStatus> getVpnStatus();
    // Hands the host the user's answer to its challenge; completes once it has replied. The
    // answer is a secret: it goes into the call and nowhere else.
    static QCoro::Task<> answerChallenge(QString answer);
    // Hands the host the user name and password its proxy asked for; completes once it has
    // replied. Both are secrets, as the answer above is.
    static QCoro::Task<> answerProxyCredentials(QString username, QString password);

    // Subscribes to the event stream and stores the subscription. A second call replaces the
    // stored one and the handler; the host keeps one stream per connection.
    static void eventChannelListener(EventCallback onEvent);
    // Cancels the stored subscription, if there is one, and forgets it.
    static void eventChannelCancel();
    static const std::optional<EventSubscription> &eventSubscription();
    // Tells onChange, for as long as context lives, each time the host becomes reachable or not,
    // and why not.
    static void watchHostPresence(QObject *context,
                                  std::function<void(bool present, LinkCause absence)> onChange);

private:
    static HostLink &link();
    // The text the reply carries, or what it failed with, thrown as a VpnChannelError.
    static QCoro::Task<std::optional<QString>> callForText(QString method, QVariant argument);
};
