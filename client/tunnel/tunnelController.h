#pragma once
#include "Screens/Connect/vpn/VpnChannel.h"
#include "Screens/Connect/vpn/eventMessage.h"
#include "Screens/Connect/vpn/hostChallenge.h"
#include "Screens/Connect/vpn/hostProxyQuestion.h"
#include "Screens/Connect/vpn/proxyCredentials.h"
#include "Screens/Connect/vpn/status.h"
#include "Screens/Connect/vpn/vpnChannelError.h"
#include "tunnelFailure.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TunnelControllerTestAccess;

// The tunnel as the whole client sees it: one object, made by the composition root and living as
// long as the process. It holds the link to the VPN host, the tunnel's state, time and rates,
// connects and disconnects, and runs the auto-connect and reconnect policy. The connect screen,
// the tray and the notifications read it; the screen forwards the user's presses to it.
//
// Two values say everything: the state (what the host reports, or why there is no host to ask)
// and the intent (what the user wants of the tunnel). The state has one writer, setState(), which
// logs each transition with its reason on the category orbisgate.client.tunnel. A connect sent to
// the host makes the state Connecting at once, ahead of the host's first status, so that a pick
// in between knows there is a tunnel to take down.
//
// Transitions the user did not ask for are failures: a tunnel under way that goes down while the
// intent is StayConnected is a failed connect (from Connecting) or a drop (from Connected or
// Reconnecting). The reason is the host's failure event that comes just before the status (or
// Failed, from a host that sends none); the controller shows it as a toast, writes it to the log
// and emits failed(). A refused connect call (busy, another user's tunnel, refused credentials,
// no host, no access) is a failure too, reported the same way.
//
// Policy:
//  - a press while disconnected connects; while anything else, disconnects, and the intent becomes
//    None: auto-connect does not bring the tunnel back until the next connect;
//  - presses closer than the click guard (1 s) to the previous one are ignored;
//  - with auto-connect on: one second after the session's server list arrives a disconnected
//    tunnel is connected, and every tick (30 s) a tunnel that is not connected is connected again,
//    unless the user took it down;
//  - picking another server while the tunnel is under way takes it down and connects to the new
//    one once it is down; a second pick before that keeps the switch, to the last pick.
// A session (signed in) starts with beginSession(), from a clean intent, and ends with
// endSession(): the policy stops, and a connect attempt still waiting for the backend sends
// nothing to the host. The tunnel itself is left as it is, unless the kill switch may hold.
//
// Kill switch: a connect carries the user's choice (off unless chosen; a change applies from the
// next connect). The host keeps the machine closed but for the tunnel from such a connect until its
// owner disconnects, also once the tunnel is down. So a tunnel of a kill-switch connect that goes
// down unasked while the kill switch is still chosen makes the state HeldClosed: the backend is out
// of reach, and the controller brings the tunnel back by itself, straight through the host with the
// server and profile of that connect, without the backend's checks (a second after a drop, a tick
// after a failed try). A press, turning the kill switch off, signing out and quitting give up: they
// send disconnect, which opens the machine. A tunnel that goes down when the kill switch is no
// longer chosen is disconnected at once for the same reason.
//
// One-time codes: while Connecting the host may ask for a code (a challenge). The controller keeps
// the open challenge and emits challengeRequested(); the state stays Connecting. The user's answer
// goes to the host and is not kept; cancelling takes the tunnel down as a press would. A status
// other than Connecting, a failure or the host's absence closes the challenge (challengeClosed()).
//
// Proxy credentials: while Connecting or Reconnecting the host may ask for the user name and
// password of a proxy on the way (a proxy question). A first question from a proxy whose pair the
// user chose to remember is answered with that pair, without asking; any other, and every question
// that says the proxy refused the pair before (which forgets a remembered one), is put to the user
// (proxyCredentialsRequested()). The pair goes to the host and, with "Remember", to the keychain;
// cancelling takes the tunnel down as a press would. A status other than Connecting or
// Reconnecting, a failure or the host's absence closes the question (proxyCredentialsClosed()).
class TunnelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made once by the client's composition root")

public:
    // In the order a client meets them: first whether there is a host to ask, then the tunnel.
    enum class State {
        Unknown,       // not known yet: no session has asked the host
        HostAbsent,    // no VPN host runs here: no socket, nothing listens on it, or it went away
        NoAccess,      // a host runs but refuses this user: the computer's administrator must add
                       // them to the VPN service's group
        HostUntrusted, // the socket is served by neither root nor this user: nothing is sent to it
        Disconnected,  // no tunnel
        Connecting,    // the host is bringing the tunnel up
        Connected,     // up; the host's events update the connected time and the rates
        Reconnecting,  // was up and is coming back (sleep, a new network, a server that paused)
        HeldClosed,    // no tunnel, and the kill switch keeps the machine closed until it is back
        Disconnecting, // the host is taking it down
    };
    Q_ENUM(State)

    // What the user wants of the tunnel.
    enum class Intent {
        None,           // nothing: the user took it down or cancelled, or no one is signed in
        StayConnected,  // keep it up: a failure is reported, auto-connect brings it back
        ReconnectLater, // the client took it down itself (a server the account no longer offers, a
                        // start that found it under way): no failure, then StayConnected again
        SwitchServer,   // down for the picked server: once down, connect to it
    };
    Q_ENUM(Intent)

    explicit TunnelController(QObject *parent = nullptr);
    ~TunnelController() override;

    State state() const { return m_state; }
    Intent intent() const { return m_intent; }
    // The untranslated (Chinese) text that names a state on the connect screen and in the tray.
    static QString stateLabel(State state);
    // The state as the connect screen's four tunnel states.
    FlutterVpnStatus status() const;
    // There is a host to ask (or none has been asked yet).
    bool hostPresent() const;
    // The backend checks before a connect are running (the button shows its spinner).
    bool checking() const { return m_attempt != 0; }
    // The click guard has passed: the next press is taken.
    bool canClick() const { return !m_clickGuard.isActive(); }
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    int second() const { return m_second; }
    qint64 flowSent() const { return m_flowSent; }
    qint64 flowReceived() const { return m_flowReceived; }
    bool autoConnect() const { return m_autoConnect; }
    // The user's kill switch choice, for the next connect.
    KillSwitchChoice killSwitch() const { return m_killSwitch; }

    // Starts the session's policy from a clean intent: reads the auto-connect choice and the
    // host's status (no host is a state, not an error). Completes once both are known.
    QCoro::Task<> beginSession();
    // The server list has been loaded: takes down a connected tunnel whose server the account no
    // longer offers, and starts auto-connect when it is on.
    void serverListSettled(bool savedServerOffered);
    // Signed out: the policy stops and an attempt under way ends before it reaches the host (the
    // tunnel is left as it is).
    void endSession();

    // The connect button: btnOpe is a press by the user, isAutoOpe an auto-connect tick.
    QCoro::Task<> btnClick(bool btnOpe = true, bool isAutoOpe = false);
    void pickServer(const QString &server);
    void setAutoConnect(bool on);
    // Saved like auto-connect. Turning the kill switch off while HeldClosed gives up the tunnel.
    void setKillSwitch(bool on);
    void setAllowLocalNetwork(bool on);
    // Quitting: when the kill switch may hold, sends disconnect, which the stop waits for like a save.
    void releaseBeforeQuit();
    // The server chosen in an earlier session; empty when none was.
    static QCoro::Task<QString> getConnectServer();
    // The sign-in form leaves no tunnel up. Not the user's press: a refusal only goes to the console.
    void takeDownBeforeSignIn();

    // The challenge waiting for the user's answer, if any.
    const std::optional<HostChallenge> &challenge() const { return m_challenge; }
    // Sends the answer to the open challenge and closes it. False, and nothing sent, when no
    // challenge is open or the host would refuse the answer (HostChallenge::answerFits).
    bool answerChallenge(QString answer);
    // The user will not answer: the challenge closes and the tunnel is taken down.
    void cancelChallenge();

    // The proxy question put to the user, if any (none while a remembered pair is looked up).
    std::optional<HostProxyQuestion> proxyQuestion() const;
    // Sends the pair to the open proxy question and closes it; with remember, the pair is kept
    // for that proxy. False, and nothing sent or kept, when no question is put to the user or the
    // pair has a problem (ProxyCredentials::problem).
    bool answerProxyCredentials(ProxyCredentials credentials, bool remember);
    // The user will not sign in to the proxy: the question closes and the tunnel is taken down.
    void cancelProxyCredentials();

signals:
    // State, intent, server, auto-connect, the spinner, the click guard.
    void changed();
    void flowChanged();
    void timeChanged();
    // The tunnel came up (not when it came back after Reconnecting).
    void tunnelConnected();
    // The backend was asked for the connection count, which adds to the account's records.
    void recordsStale();
    // A connect failed or a tunnel dropped; text is the reason in the current language.
    void failed(TunnelFailure failure, const QString &text);
    // The host asks for a one-time code: its prompt as given, and whether the answer may be shown.
    void challengeRequested(const QString &text, bool echo);
    // The open challenge was answered, cancelled, or ended by the tunnel's state.
    void challengeClosed();
    // The user is asked for a proxy's user name and password (proxyQuestion()).
    void proxyCredentialsRequested();
    // The proxy question put to the user was answered, cancelled, or ended by the tunnel's state.
    void proxyCredentialsClosed();

private:
    friend class TunnelControllerTestAccess;

    void setState(State next, const char *why);
    void setIntent(Intent next, const char *why);
    QCoro::Task<> connectAttempt();
    QCoro::Task<> askHostToConnect(QString server, QString username, QString password, QString security,
                                   KillSwitchChoice killSwitch);
    void sendConnect(const QString &server, const QString &security, const char *why);
    enum class RefusalGoesTo { User, Console };
    void askHostToDisconnect(RefusalGoesTo refusalGoesTo);
    // The choices of auto-connect and of the kill switch, as stored.
    struct StoredChoices {
        bool autoConnect = false;
        KillSwitchChoice killSwitch;
        // The host closes the machine once a kill switch tunnel first comes up, and keeps it closed
        // after a drop: true from then on, through the connects that bring it back.
        bool hostHolds = false;
    };
    static QCoro::Task<StoredChoices> getStoredChoices();
    static void saveChoice(const QString &key, bool value);
    void saveAutoConnect();
    // The host may keep the machine closed: the tunnel of a kill-switch connect is not known down.
    bool killSwitchMayHold() const;
    // Gives up the tunnel the kill switch holds, as the user asked: disconnect, which opens the machine.
    void giveUpHeldTunnel(const char *why);
    // A tunnel of a kill-switch connect went down unasked: held closed and brought back, or opened.
    void afterKillSwitchTunnelDown(State before);
    // From HeldClosed: the connect of the tunnel that dropped again, straight to the host.
    void comeBack();
    void saveServer();
    void startAutoConnect();
    void stopAutoConnect();
    void endAttempt();
    bool underWay() const;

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
    void proxyCredentialsChange(const EventMessage &event);
    QCoro::Task<> answerFromKeychain(HostProxyQuestion question, quint64 number);
    void askUserForProxyCredentials();
    void sendProxyCredentials(ProxyCredentials credentials);
    void closeProxyQuestion();
    // Cancel in a dialog the host waits on: as a press would, auto-connect does not ask again at once.
    void takeDownOnUsersCancel(const char *why);
    void applyStatus(channel::TunnelStatus status, const char *why);
    void hostGone(LinkCause cause);
    void reportRefusal(const VpnChannelError &error);
    // Shows the reason as a toast, writes it to the log and emits failed().
    void report(TunnelFailure failure, const QString &hostReason = {});
    void closeChallenge();
    void resetCounters();

    State m_state = State::Unknown;
    Intent m_intent = Intent::StayConnected; // as a session begins
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    qint64 m_flowSent = 0;
    qint64 m_flowReceived = 0;
    bool m_autoConnect = false;
    KillSwitchChoice m_killSwitch;
    // The server, profile and kill switch of the last connect sent: what the host's tunnel came from.
    struct SentConnect {
        QString server;
        QString security;
        KillSwitchChoice killSwitch;
        // The host closes the machine once a kill switch tunnel first comes up, and keeps it closed
        // after a drop: true from then on, through the connects that bring it back.
        bool hostHolds = false;
    };
    std::optional<SentConnect> m_sent;
    // Which session is running (0: none) and which connect attempt waits for the backend (0:
    // none); an attempt that finds another one in its place stops where it is.
    quint64 m_session = 0;
    quint64 m_attempt = 0;
    quint64 m_lastNumber = 0;
    // The host's reason for the failure whose status comes next.
    std::optional<std::pair<TunnelFailure, QString>> m_pendingFailure;
    std::optional<HostChallenge> m_challenge;
    // The proxy question the host waits on; which one it is (a remembered pair looked up for an
    // earlier one is not sent); whether it is put to the user.
    std::optional<HostProxyQuestion> m_proxyQuestion;
    quint64 m_proxyQuestionNumber = 0;
    bool m_proxyQuestionAsked = false;
    bool m_listening = false;
    QTimer m_autoConnectTimer;
    QTimer m_delayedAutoConnect;
    QTimer m_clickGuard;
    QTimer m_comeBack; // while HeldClosed: the next try to bring the tunnel back
};
