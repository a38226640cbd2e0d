#pragma once

#include "channelNames.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

// What a driver is asked to bring up. The password is a secret: never log or print it.
struct TunnelRequest {
    QString server;
    QString username;
    QString password;
    QString security;
    // Nothing leaves outside the tunnel from its first coming up until the owner lets it go;
    // with allowLocalNetwork the local network stays reachable beside it.
    bool killSwitch = false;
    bool allowLocalNetwork = false;
};

// Tunnel states, in the order a tunnel normally passes through them; channel::statusText gives
// each one's text on the channel.
using channel::TunnelStatus;

// Why a tunnel went down without its owner asking.
enum class DriverFailure {
    AuthFailed,        // the server refused the user name or password
    ProfileRefused,    // the host would not run the profile (or the request) it was given
    ServerUnreachable, // the tunnel could not be brought up: no server, or openvpn gave up
    ServerNotTrusted,  // the server's certificate was refused (too weak, not a server's, ...)
    TimedOut,          // the connect did not finish in time
    Dropped,           // a tunnel that was up went down
};

// The proxy a tunnel goes through, when it asks for a user name and password.
enum class ProxyKind { Http, Socks };

struct ProxyQuestion {
    ProxyKind kind = ProxyKind::Http;
    QString server; // the proxy's host, as the profile names it
    QString port;
    bool retry = false; // the proxy refused the pair given before, in this attempt
};

// Puts a line of the tunnel's log (the one the client also gets) into the host's own log,
// under the category of the part that wrote it, as one bounded line (oneLogLine); returns the
// line as written, which is what the client gets too.
QString logTunnelLine(QMessageLogger::CategoryFunction category, const QString &line);

struct TrafficCounters {
    quint64 sent = 0;     // bytes sent through the tunnel since it came up
    quint64 received = 0; // bytes received through it
};

// The one seam between the host and whatever really moves packets. A driver reports
// every change of state, and writes log lines (writeLog) meant for the client's log, which
// the host's own log keeps too. When the tunnel goes down on its own (not through stop()),
// failed() says why, once, before the statusChanged(Disconnected) it leads to.
class TunnelDriver : public QObject {
    Q_OBJECT
public:
    // logCategory: the category of the driver's lines in the host's own log.
    explicit TunnelDriver(QMessageLogger::CategoryFunction logCategory, QObject *parent = nullptr)
        : QObject(parent), m_logCategory(logCategory) {}

    // Starts bringing the tunnel up; the host only calls it while Disconnected.
    virtual void start(const TunnelRequest &request) = 0;
    // Takes the tunnel down, or abandons a connect under way; nothing when already down.
    virtual void stop() = 0;
    virtual TunnelStatus status() const = 0;
    virtual TrafficCounters counters() const = 0;
    // The answer to the last challengeRequested(); false when no challenge waits for one.
    // The answer is a secret, like the password.
    virtual bool answerChallenge(const QString &answer) {
        Q_UNUSED(answer);
        return false;
    }
    // The answer to the last proxyCredentialsRequested(); false when no such question waits.
    // Both are secrets, like the password.
    virtual bool answerProxyCredentials(const QString &username, const QString &password) {
        Q_UNUSED(username);
        Q_UNUSED(password);
        return false;
    }
    // Re-establishes a tunnel that is up (or being re-established) at once, because the
    // network under it changed; nothing in any other state.
    virtual void reconnectNow(const QString &why) { Q_UNUSED(why); }

signals:
    void statusChanged(TunnelStatus status);
    void logLine(const QString &line);
    // message: a short reason for the client's log, never a secret or the profile's text.
    void failed(DriverFailure failure, const QString &message);
    // The server wants a one-time code before the tunnel comes up: text is its prompt,
    // echo whether the answer may be shown as it is typed. Answered by answerChallenge().
    void challengeRequested(const QString &text, bool echo);
    // The proxy the tunnel goes through wants a user name and password; answered by
    // answerProxyCredentials().
    void proxyCredentialsRequested(const ProxyQuestion &question);

protected:
    // A line for the client's log (logLine), also written to the host's own.
    void writeLog(const QString &line);

private:
    QMessageLogger::CategoryFunction m_logCategory;
};
