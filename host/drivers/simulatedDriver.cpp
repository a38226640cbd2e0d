/*
 * Acts out the life of a tunnel with timers and configured options instead of a network
 * connection. A connect runs from start through an optional proxy question and an optional
 * one-time code to finishConnecting, which ends in Connected or in a failure. One single-shot
 * timer, m_step, holds the one pending step or timeout, so scheduling a step cancels the one
 * before it. m_status and the two waiting flags decide which calls are accepted at any moment.
 * While connected, a second timer writes numbered log lines, and the traffic counters are computed
 * from the time since the tunnel came up.
 */
#include "simulatedDriver.h"

#include "openvpnProfile.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcSimulated, "orbisgate.host.simulated")

struct StaticChallenge {
    QString text;
    bool echo = false;
};

// The profile's "static-challenge TEXT ECHO", read as openvpn reads it (ECHO a number, not 0
// for an answer that may be shown).
std::optional<StaticChallenge> staticChallengeOf(const QString &profile) {
    for (const QString &line : profile.split(u'\n')) {
        const std::optional<QStringList> words = splitProfileLine(line);
        // The first line with exactly three words wins. toInt gives 0 for text that is no number,
        // so an ECHO of "yes" hides the answer.
        if (words && words->size() == 3 && words->constFirst() == QLatin1String("static-challenge"))
            return StaticChallenge{words->at(1), words->at(2).toInt() != 0};
    }
    return std::nullopt;
}

// openvpn's own port for a SOCKS proxy whose line names none.
const QString kDefaultSocksPort = QStringLiteral("1080");
// Wrong pairs asked again for; the next wrong one ends the connect.
constexpr int kProxyRetries = 3;

// The profile's "http-proxy SERVER PORT ..." or "socks-proxy SERVER [PORT] ...".
std::optional<ProxyQuestion> proxyOf(const QString &profile) {
    for (const QString &line : profile.split(u'\n')) {
        const std::optional<QStringList> words = splitProfileLine(line);
        if (!words || words->size() < 2)
            continue;
        // An http-proxy line without a port is passed over and the search goes on; a socks-proxy
        // line without one gets the default. The last field, retry, is set by askProxy.
        if (words->constFirst() == QLatin1String("http-proxy") && words->size() >= 3)
            return ProxyQuestion{ProxyKind::Http, words->at(1), words->at(2), false};
        if (words->constFirst() == QLatin1String("socks-proxy"))
            return ProxyQuestion{ProxyKind::Socks, words->at(1),
                                 words->size() >= 3 ? words->at(2) : kDefaultSocksPort, false};
    }
    return std::nullopt;
}

} // namespace

SimulatedDriver::SimulatedDriver(SimulatedOptions options, QObject *parent)
    : TunnelDriver(lcSimulated, parent), m_options(std::move(options)) {
    m_step.setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent; a precise one spaces the log lines
    // more evenly.
    m_logTicker.setTimerType(Qt::PreciseTimer);
    connect(&m_logTicker, &QTimer::timeout, this, &SimulatedDriver::writeDueLogLines);
}

void SimulatedDriver::after(int delayMs, void (SimulatedDriver::*step)()) {
    // Without this, the slots of earlier steps would stay connected and run together with the new
    // one. Starting the timer again also discards the time left of the old step.
    m_step.disconnect();
    connect(&m_step, &QTimer::timeout, this, step);
    m_step.start(delayMs);
}

void SimulatedDriver::setStatus(TunnelStatus status) {
    // Setting the same status again emits nothing, so listeners see changes only.
    if (status == m_status)
        return;
    m_status = status;
    // Stopping the ticker here covers every way out of Connected: stop, failure and reconnect.
    if (status != TunnelStatus::Connected)
        m_logTicker.stop();
    emit statusChanged(status);
}

void SimulatedDriver::start(const TunnelRequest &request) {
    if (m_status != TunnelStatus::Disconnected)
        return;
    m_server = request.server;
    m_username = request.username;
    m_profile = request.security;
    writeLog(QStringLiteral("simulated tunnel: connecting to %1 as %2").arg(m_server, m_username));
    setStatus(TunnelStatus::Connecting);
    // Stays true when the profile has no static challenge, so that finishConnecting does not
    // report a refused code nobody was asked for.
    m_answerAccepted = true;
    m_proxy = proxyOf(m_profile);
    m_proxyRefusals = 0;
    if (m_proxy) {
        askProxy(false);
        return;
    }
    passProxy();
}

void SimulatedDriver::askProxy(bool retry) {
    writeLog(QStringLiteral("simulated tunnel: the proxy %1:%2 asks for a user name and password")
                 .arg(m_proxy->server, m_proxy->port));
    // The flag and the timeout are set before the signal goes out, because a directly connected
    // slot may answer during the emit. Set afterwards, they would turn that answer away or
    // overwrite the step it started.
    m_waitingForProxy = true;
    m_proxy->retry = retry;
    after(m_options.challengeTimeoutMs, &SimulatedDriver::proxyTimedOut);
    emit proxyCredentialsRequested(*m_proxy);
}

// True means the answer was taken, not that it was right; false means no question was open.
bool SimulatedDriver::answerProxyCredentials(const QString &username, const QString &password) {
    if (!m_waitingForProxy)
        return false;
    m_waitingForProxy = false;
    // Compared, never kept.
    if (username == m_options.proxyUsername && password == m_options.proxyPassword) {
        writeLog(QStringLiteral("simulated tunnel: the proxy accepted the user name and password"));
        // Both branches of passProxy schedule a step, which replaces the proxy timeout still
        // running.
        passProxy();
        return true;
    }
    const QString refused = QStringLiteral("simulated tunnel: the proxy refused the user name or password");
    writeLog(refused);
    // With three retries, wrong pairs one to three are asked for again and the fourth ends the
    // connect.
    if (++m_proxyRefusals > kProxyRetries) {
        // No new step is scheduled on this path, so the pending timeout must be stopped by hand or
        // proxyTimedOut would report a second failure later.
        m_step.stop();
        fail(DriverFailure::AuthFailed, refused);
        return true;
    }
    askProxy(true);
    return true;
}

void SimulatedDriver::proxyTimedOut() {
    // An answer that comes after this gets false.
    m_waitingForProxy = false;
    const QString unanswered =
        QStringLiteral("simulated tunnel: the proxy's user name and password were not given in time");
    writeLog(unanswered);
    fail(DriverFailure::TimedOut, unanswered);
}

// Reached from start when the profile names no proxy, and otherwise once the proxy has accepted a
// pair.
void SimulatedDriver::passProxy() {
    if (const std::optional<StaticChallenge> challenge = staticChallengeOf(m_profile)) {
        writeLog(QStringLiteral("simulated tunnel: the server asks for a one-time code"));
        // Flag and timeout come before the signal for the same reason as in askProxy.
        m_waitingForAnswer = true;
        after(m_options.challengeTimeoutMs, &SimulatedDriver::challengeTimedOut);
        emit challengeRequested(challenge->text, challenge->echo);
        return;
    }
    after(m_options.connectDelayMs, &SimulatedDriver::finishConnecting);
}

bool SimulatedDriver::answerChallenge(const QString &answer) {
    if (!m_waitingForAnswer)
        return false;
    m_waitingForAnswer = false;
    // A wrong code is still taken as an answer. The refusal follows after the connect delay, in
    // finishConnecting, as a server's reply would.
    m_answerAccepted = answer == m_options.challengeCode; // compared, never kept
    after(m_options.connectDelayMs, &SimulatedDriver::finishConnecting);
    return true;
}

void SimulatedDriver::challengeTimedOut() {
    m_waitingForAnswer = false;
    const QString unanswered = QStringLiteral("simulated tunnel: the one-time code was not given in time");
    writeLog(unanswered);
    fail(DriverFailure::TimedOut, unanswered);
}

// Serves the first connect and reconnectNow alike; a reconnect asks for neither proxy credentials
// nor code again. The checks run in order, so a server on the refused list fails as unreachable
// even when the code was wrong too.
void SimulatedDriver::finishConnecting() {
    if (m_options.refusedServers.contains(m_server)) {
        const QString refused =
            QStringLiteral("simulated tunnel: server %1 refused the connection").arg(m_server);
        writeLog(refused);
        fail(DriverFailure::ServerUnreachable, refused);
        return;
    }
    if (!m_answerAccepted) {
        writeLog(QStringLiteral("simulated tunnel: the server refused the one-time code"));
        fail(DriverFailure::AuthFailed,
             QStringLiteral("simulated tunnel: the server refused the one-time code"));
        return;
    }
    if (m_options.failAuthentication) {
        writeLog(QStringLiteral("simulated tunnel: authentication failed for %1").arg(m_username));
        // The user name stays out of the reason the client shows.
        fail(DriverFailure::AuthFailed,
             QStringLiteral("simulated tunnel: the server refused the user name or password"));
        return;
    }
    // Started before the status changes, so a listener that reads the counters on Connected gets
    // values from the new start. After a reconnect they begin at zero again.
    m_upSince.start();
    writeLog(QStringLiteral("simulated tunnel: connected to %1").arg(m_server));
    setStatus(TunnelStatus::Connected);
    if (m_options.logLinesPerSecond > 0) {
        m_logLinesWritten = 0;
        // 50 lines a second give a tick of 20 ms. Above 1000 the division gives 0, which is raised
        // to 1 ms, and writeDueLogLines then writes several lines per tick.
        m_logTicker.start(std::max(1, 1000 / m_options.logLinesPerSecond));
    }
    if (m_options.dropAfterSeconds > 0)
        after(m_options.dropAfterSeconds * 1000, &SimulatedDriver::dropTunnel);
}

void SimulatedDriver::dropTunnel() {
    const QString lost = QStringLiteral("simulated tunnel: connection to %1 lost").arg(m_server);
    writeLog(lost);
    fail(DriverFailure::Dropped, lost);
}

// Also allowed while already reasserting: the delay starts over and no second status signal is
// sent. The new step replaces a pending drop, which finishConnecting schedules afresh.
void SimulatedDriver::reconnectNow(const QString &why) {
    if (m_status != TunnelStatus::Connected && m_status != TunnelStatus::Reasserting)
        return;
    writeLog(QStringLiteral("simulated tunnel: reconnecting to %1 (%2)").arg(m_server, why));
    setStatus(TunnelStatus::Reasserting);
    after(m_options.connectDelayMs, &SimulatedDriver::finishConnecting);
}

void SimulatedDriver::fail(DriverFailure failure, const QString &reason) {
    // The reason goes out before the status, so a listener has it by the time it sees
    // Disconnected. This does not stop m_step: callers either run from its timeout or have stopped
    // it.
    emit failed(failure, reason);
    setStatus(TunnelStatus::Disconnected);
}

void SimulatedDriver::stop() {
    if (m_status == TunnelStatus::Disconnected || m_status == TunnelStatus::Disconnecting)
        return;
    // With both flags cleared, an answer given during the disconnect is turned away instead of
    // starting a connect step. The disconnect step below replaces whatever timeout or step was
    // pending.
    m_waitingForAnswer = false;
    m_waitingForProxy = false;
    writeLog(QStringLiteral("simulated tunnel: disconnecting from %1").arg(m_server));
    setStatus(TunnelStatus::Disconnecting);
    after(m_options.disconnectDelayMs, &SimulatedDriver::finishDisconnecting);
}

void SimulatedDriver::finishDisconnecting() {
    writeLog(QStringLiteral("simulated tunnel: disconnected from %1").arg(m_server));
    setStatus(TunnelStatus::Disconnected);
}

TrafficCounters SimulatedDriver::counters() const {
    if (m_status != TunnelStatus::Connected || !m_upSince.isValid())
        return {};
    const auto elapsedMs = quint64(m_upSince.elapsed());
    // Multiplying before dividing keeps part seconds: 1000 bytes a second over 1500 ms gives 1500,
    // where dividing first would give 1000.
    if (m_options.rateSwingPercent == 0)
        return {m_options.uploadBytesPerSecond * elapsedMs / 1000,
                m_options.downloadBytesPerSecond * elapsedMs / 1000};
    // The integral of rate * (1 + swing * sin(wt)): the counters still only grow (swing < 1), and
    // what moves between two readings differs from one pair of readings to the next.
    constexpr double kSwingPeriodSeconds = 7.0;
    constexpr double kOmega = 2 * M_PI / kSwingPeriodSeconds;
    const double seconds = double(elapsedMs) / 1000.0;
    const double swing = m_options.rateSwingPercent / 100.0;
    // The time as if the rate were steady. With a swing of 50 percent, 3.5 seconds count as about
    // 4.61, and at 7 seconds, a full period, the extra is back to zero and 7 count as 7.
    const double moved = seconds + swing * (1.0 - std::cos(kOmega * seconds)) / kOmega;
    return {quint64(double(m_options.uploadBytesPerSecond) * moved),
            quint64(double(m_options.downloadBytesPerSecond) * moved)};
}

// Catches up with the rate by the clock rather than counting ticks, so a late timer does not
// lower the rate; each line carries its number, from 1 after the tunnel came up.
void SimulatedDriver::writeDueLogLines() {
    // At 50 lines a second, 1010 ms make 50 lines due; a tick that comes 200 ms late finds about
    // 10 to write.
    const auto due = quint64(m_upSince.elapsed()) * quint64(m_options.logLinesPerSecond) / 1000;
    // The status is read again before each line, so a burst ends as soon as the tunnel is no
    // longer connected.
    while (m_logLinesWritten < due && m_status == TunnelStatus::Connected)
        writeLog(QStringLiteral("simulated tunnel: event %1").arg(++m_logLinesWritten));
}
