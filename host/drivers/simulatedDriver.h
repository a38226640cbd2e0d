#pragma once

#include "tunnelDriver.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <optional>

// Timings and failures of the simulated tunnel, set from the command line.
struct SimulatedOptions {
    int connectDelayMs = 1500;
    int disconnectDelayMs = 500;
    QStringList refusedServers; // connecting to one of these ends in a refusal
    int dropAfterSeconds = 0;   // 0: the tunnel stays up until asked to go down
    bool failAuthentication = false;
    quint64 uploadBytesPerSecond = 24000;
    quint64 downloadBytesPerSecond = 180000;
    int logLinesPerSecond = 0; // numbered log lines while connected, for load runs
    // The rates swing this share around their mean (0 to 90), so that every flow event differs, as
    // on a real link; the mean stays the set rate.
    int rateSwingPercent = 0;
    int eventSpeed = 1; // flow and duration events come this many times faster (simulated hours)
    // The one code the simulated server accepts when the profile has a static-challenge. A
    // dev fixture, not a secret: the simulated tunnel protects nothing.
    QString challengeCode = QStringLiteral("123456");
    int challengeTimeoutMs = 30000; // an unanswered challenge or proxy question ends the connect as timed out
    // The one pair the simulated proxy accepts when the profile has an http-proxy or socks-proxy
    // line. Dev fixtures, not secrets, like the code above.
    QString proxyUsername = QStringLiteral("proxyuser");
    QString proxyPassword = QStringLiteral("proxypass");
};

// A tunnel that moves no packets: it goes through the states of a real one on timers and
// counts synthetic traffic at fixed rates. For the demo and for tests without root.
class SimulatedDriver : public TunnelDriver {
    Q_OBJECT
public:
    explicit SimulatedDriver(SimulatedOptions options, QObject *parent = nullptr);

    void start(const TunnelRequest &request) override;
    void stop() override;
    TunnelStatus status() const override { return m_status; }
    TrafficCounters counters() const override;
    bool answerChallenge(const QString &answer) override;
    bool answerProxyCredentials(const QString &username, const QString &password) override;
    // A short reasserting, then connected again.
    void reconnectNow(const QString &why) override;

private:
    void askProxy(bool retry);
    // After the proxy let the tunnel through: the challenge, if the profile has one, or connected.
    void passProxy();
    void finishConnecting();
    void challengeTimedOut();
    void proxyTimedOut();
    void dropTunnel();
    // Down without being asked: the reason first, then the status.
    void fail(DriverFailure failure, const QString &reason);
    void finishDisconnecting();
    void setStatus(TunnelStatus status);
    void writeDueLogLines();
    void after(int delayMs, void (SimulatedDriver::*step)());

    SimulatedOptions m_options;
    TunnelStatus m_status = TunnelStatus::Disconnected;
    QString m_server;
    QString m_username;
    QString m_profile;
    bool m_waitingForAnswer = false;
    std::optional<ProxyQuestion> m_proxy; // the profile's proxy, for the connect under way
    bool m_waitingForProxy = false;
    int m_proxyRefusals = 0;      // in this connect
    bool m_answerAccepted = true; // false after a wrong answer, until the next start
    QTimer m_step;                // the one pending transition
    QElapsedTimer m_upSince;
    QTimer m_logTicker;
    quint64 m_logLinesWritten = 0; // since the tunnel came up
};
