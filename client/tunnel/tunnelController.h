#pragma once
#include "Screens/Connect/vpn/eventMessage.h"
#include "Screens/Connect/vpn/hostChallenge.h"
#include "Screens/Connect/vpn/status.h"
#include "Screens/Connect/vpn/vpnChannelError.h"
#include "tunnelFailure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <optional>

// The tunnel as the whole client sees it: one object, made by the composition root and living as
// long as the process. It holds the link to the VPN host, the tunnel's state, time and rates,
// connects and disconnects, and runs the auto-connect and reconnect policy. The connect screen,
// the tray and the notifications read it; the screen forwards the user's presses to it.
//
// States. `status()` is the host's view of the tunnel; `hostPresent()` says whether there is a host
// to ask at all. Together they give what the user sees (`state()`):
//
//   HostAbsent     no host: none at start, or the link to it closed. Every connect fails with the
//                  reason HostAbsent. Left when the link is back: the host sends its status right
//                  after we listen, and that status is the next state.
//   Disconnected   no tunnel. A press (or an auto-connect) checks the account's connection count
//                  and the server list with the backend, then asks the host to connect.
//   Connecting     the host is bringing the tunnel up (also "reasserting": a tunnel that was up
//                  and is coming back).
//   Connected      up; the host's events update the connected time and the rates.
//   Disconnecting  the host is taking it down.
//
// Transitions the user did not ask for are failures: Connecting -> Disconnected is a failed
// connect, Connected -> Disconnected a drop. The reason is the host's failure event that comes
// just before the status (or Failed, from a host that sends none); the controller shows it as a
// toast, writes it to the log and emits failed(). A refused connect call (busy, another user's
// tunnel, refused credentials, no host) is a failure too, reported the same way.
//
// Policy, kept from when the connect screen ran it:
//  - a press while disconnected connects; while anything else, disconnects and stops the
//    auto-connect from bringing the tunnel back (keepConnected) until the next connect;
//  - presses closer than the click guard (1 s) to the previous one are ignored;
//  - with auto-connect on: one second after the session starts a disconnected tunnel is connected,
//    and every tick (30 s) a tunnel that is not connected is connected again, unless the user
//    took it down;
//  - picking another server while connected (or connecting) takes the tunnel down and connects to
//    the new one once it is down; a second pick before that keeps the reconnect, to the last pick.
// The session's policy starts with beginSession() and ends with endSession() (signed out).
//
// One-time codes: while Connecting the host may ask for a code (a challenge). The controller keeps
// the open challenge and emits challengeRequested(); the state stays Connecting. The user's answer
// goes to the host and is not kept; cancelling takes the tunnel down as a press would. A status
// other than Connecting, a failure or the host's absence closes the challenge (challengeClosed()).
class TunnelController : public QObject {
    Q_OBJECT

public:
    enum class State { HostAbsent, Disconnected, Connecting, Connected, Disconnecting };
    Q_ENUM(State)

    explicit TunnelController(QObject *parent = nullptr);
    ~TunnelController() override;

    State state() const;
    FlutterVpnStatus status() const { return m_status; }
    bool hostPresent() const { return m_hostPresent; }
    // The backend checks before a connect are running (the button shows its spinner).
    bool checking() const { return m_checking; }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    int second() const { return m_second; }
    qint64 flowSent() const { return m_flowSent; }
    qint64 flowReceived() const { return m_flowReceived; }
    bool autoConnect() const { return m_autoConnect; }
    bool keepConnected() const { return m_keepConnected; }
    bool reconnectPending() const { return m_reconnectPending; }
    bool canClick() const { return m_canClick; }
    bool autoConnectRunning() const { return m_autoConnectTimer.isActive(); }

    // Starts the session's policy: reads the auto-connect choice and the host's status (no host is
    // a state, not an error). Completes once both are known.
    QCoro::Task<> beginSession();
    // The server list has been loaded: takes down a connected tunnel whose server the account no
    // longer offers, and starts auto-connect when it is on.
    void serverListSettled(bool savedServerOffered);
    // Signed out: the policy stops (the tunnel is left as it is).
    void endSession();

    // The connect button: btnOpe is a press by the user, isAutoOpe an auto-connect tick.
    QCoro::Task<> btnClick(bool btnOpe = true, bool isAutoOpe = false);
    void pickServer(const QString &server);
    void setAutoConnect(bool on);
    // The server chosen in an earlier session; empty when none was.
    static QCoro::Task<QString> getConnectServer();
    // The sign-in form leaves no tunnel up. Not the user's press: a refusal only goes to the console.
    void takeDownBeforeSignIn();

    // Subscribes to the host's events and watches whether there is a host; once per controller.
    void startEventChannelListen();
    // One value of the host's event stream, as the event channel delivers it.
    void dispatch(const QVariant &event);
    void statusChange(const EventMessage &event);
    void flowChange(const EventMessage &event);
    void timeChange(const EventMessage &event);
    void logChange(const EventMessage &event);
    void failureChange(const EventMessage &event);
    void challengeChange(const EventMessage &event);

    // The challenge waiting for the user's answer, if any.
    const std::optional<HostChallenge> &challenge() const { return m_challenge; }
    // Sends the answer to the open challenge and closes it. False, and nothing sent, when no
    // challenge is open or the host would refuse the answer (HostChallenge::answerFits).
    bool answerChallenge(QString answer);
    // The user will not answer: the challenge closes and the tunnel is taken down.
    void cancelChallenge();

signals:
    // State, host presence, server, auto-connect, the spinner, the click guard.
    void changed();
    void flowChanged();
    void timeChanged();
    // The tunnel came up.
    void tunnelConnected();
    // The backend was asked for the connection count, which adds to the account's records.
    void recordsStale();
    // A connect failed or a tunnel dropped; text is the reason in the current language.
    void failed(TunnelFailure failure, const QString &text);
    // The host asks for a one-time code: its prompt as given, and whether the answer may be shown.
    void challengeRequested(const QString &text, bool echo);
    // The open challenge was answered, cancelled, or ended by the tunnel's state.
    void challengeClosed();

private:
    QCoro::Task<> connectAttempt();
    QCoro::Task<> askHostToConnect(QString server, QString username, QString password, QString security);
    enum class RefusalGoesTo { User, Console };
    void askHostToDisconnect(RefusalGoesTo refusalGoesTo = RefusalGoesTo::User);
    QCoro::Task<bool> getAutoConnect();
    void saveAutoConnect();
    void saveServer();
    void startAutoConnect();
    void stopAutoConnect();
    void applyStatus(FlutterVpnStatus status);
    void hostGone();
    void reportRefusal(const VpnChannelError &error);
    // Shows the reason as a toast, writes it to the log and emits failed().
    void report(TunnelFailure failure, const QString &hostReason = {});
    void setChecking(bool checking);
    void closeChallenge();
    void resetCounters();

    FlutterVpnStatus m_status = FlutterVpnStatus::disconnected;
    bool m_hostPresent = true;
    bool m_checking = false;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    qint64 m_flowSent = 0;
    qint64 m_flowReceived = 0;
    bool m_autoConnect = false;
    bool m_keepConnected = true;
    bool m_reconnectPending = false;
    bool m_canClick = true;
    // Set when the user asks for a disconnect: the disconnected status that follows is no drop.
    bool m_disconnectAsked = false;
    // The host's reason for the failure whose status comes next.
    std::optional<std::pair<TunnelFailure, QString>> m_pendingFailure;
    std::optional<HostChallenge> m_challenge;
    bool m_inSession = false;
    bool m_listening = false;
    QTimer m_autoConnectTimer;
    QTimer m_delayedAutoConnect;
    QTimer m_clickGuard;
};
