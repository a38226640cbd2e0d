#include "openvpnDriver.h"

#include "dns/dnsLogging.h"
#include "firewall/firewallLogging.h"
#include "firewall/profileEndpoints.h"
#include "firewall/tunnelRouting.h"
#include "logText.h"
#include "openvpnCertificateRefusal.h"
#include "openvpnProfile.h"
#include "openvpnRuntime.h"
#include "openvpnTrustDefaults.h"
#include "tunnelCredentials.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcOpenvpn, "orbisgate.host.openvpn")

constexpr int kManagementRetryMs = 25;
constexpr int kLastOutputLines = 6;
constexpr qsizetype kMaxLogLine = 1000;
constexpr int kMaxHoldSeconds = 300;
const QString kAuthRealm = QStringLiteral("Auth");
const QString kKillSwitchNotApplied =
    QStringLiteral("kill switch: could not be put in place, so the tunnel is taken down");

QString hostUserName() {
    // The name goes into --management-client-user, which lets only that user connect to the
    // socket. An account without a passwd entry is given by its number.
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

bool isHostName(const QString &server) {
    // One leading letter or digit and up to 252 more characters. The colon admits IPv6 addresses,
    // though not one that begins with a colon.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.:-]{0,252}$"));
    return name.match(server).hasMatch();
}

// A line of openvpn's own log as the client may see it. The server's dynamic challenge
// carries the state id that answers it: only the fact goes on. openvpn echoes the host's
// username commands, a proxy's user name among them, and hides only the password ones.
QString loggable(const QString &line) {
    if (line.contains(QLatin1String("CRV1:")))
        return QStringLiteral("(the server's challenge)");
    if (line.contains(QLatin1String("CMD 'username")))
        return QStringLiteral("MANAGEMENT: CMD 'username' (the user name left out)");
    return line.left(kMaxLogLine);
}

std::optional<quint64> readCounter(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // A 64-bit counter has at most 20 digits, so 32 bytes hold it together with its line end. An
    // absent device or unreadable number gives std::nullopt, which sends counters() to its
    // fallback.
    const quint64 value = file.read(32).trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace

OpenvpnDriver::OpenvpnDriver(OpenvpnOptions options, QObject *parent)
    : TunnelDriver(lcOpenvpn, parent), m_options(std::move(options)),
      m_dns({m_options.runtimeDirectory, m_options.device, m_options.resolvconf, m_options.dnsmasq,
             m_options.dnsForwarderAddress, m_options.resolvConf}),
      m_serverRoute(m_options.device),
      m_firewall({m_options.runtimeDirectory, m_options.device, m_options.nft}) {
    connect(&m_dns, &TunnelDns::logLine, this, &OpenvpnDriver::logLine);
    connect(&m_firewall, &TunnelFirewall::logLine, this, &OpenvpnDriver::logLine);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // openvpn goes down with the host even when the host is killed outright.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(&m_process, &QProcess::readyRead, this, &OpenvpnDriver::onOutput);
    connect(&m_process, &QProcess::finished, this, &OpenvpnDriver::onProcessFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &OpenvpnDriver::onProcessError);
    connect(&m_process, &QProcess::started, this, [this] {
        QString error;
        if (!openvpnRuntime::writePrivateFile(runFile(openvpnRuntime::kPidFile),
                                              QByteArray::number(m_process.processId()) + '\n', &error))
            writeLog(error);
    });

    connect(&m_management, &QLocalSocket::connected, this, &OpenvpnDriver::onManagementConnected);
    connect(&m_management, &QLocalSocket::readyRead, this, &OpenvpnDriver::onManagementReadable);
    connect(&m_management, &QLocalSocket::disconnected, this, &OpenvpnDriver::onManagementClosed);

    m_managementRetry.setInterval(kManagementRetryMs);
    connect(&m_managementRetry, &QTimer::timeout, this, &OpenvpnDriver::tryManagement);
    m_connectDeadline.setSingleShot(true);
    connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
        // A tunnel that was up and does not come back in time counts as lost.
        const bool connecting = m_status == TunnelStatus::Connecting;
        fail(connecting ? DriverFailure::TimedOut : DriverFailure::Dropped,
             (connecting ? QStringLiteral("openvpn: no tunnel after %1 s; giving up")
                         : QStringLiteral("openvpn: the tunnel did not come back within %1 s; giving up"))
                 .arg(m_options.connectTimeoutMs / 1000.0));
    });
    m_holdRelease.setSingleShot(true);
    connect(&m_holdRelease, &QTimer::timeout, this, [this] { send(QStringLiteral("hold release")); });
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, [this] {
        writeLog(
            QStringLiteral("openvpn did not stop within %1 ms; killing it").arg(m_options.stopTimeoutMs));
        m_process.kill();
    });
}

OpenvpnDriver::~OpenvpnDriver() {
    m_process.disconnect(this);
    m_management.disconnect(this);
    bool openvpnCleanedUp = true;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(m_options.stopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(2000);
            openvpnCleanedUp = false;
        }
    }
    m_dns.revert();
    m_serverRoute.remove(openvpnCleanedUp);
    openvpnRuntime::removeRunFiles(m_options.runtimeDirectory);
    openvpnRuntime::deleteDevice(m_options.device);
    // The host's clean stop: a kill switch that holds goes with it.
    m_firewall.release();
}

bool OpenvpnDriver::prepare(QString *error) {
    if (!openvpnRuntime::prepareDirectory(m_options.runtimeDirectory, error))
        return false;
    // Before the device goes: a previous run's DNS is taken back while its link may still exist.
    if (const QString reverted = m_dns.revertLeftover(); !reverted.isEmpty())
        qCInfo(lcDns, "openvpn driver: %s", qPrintable(oneLogLine(reverted)));
    if (const QString removed = m_firewall.removeLeftover(); !removed.isEmpty())
        qCInfo(lcFirewall, "openvpn driver: %s", qPrintable(oneLogLine(removed)));
    const QString cleaned = openvpnRuntime::cleanUpPreviousRun(m_options.runtimeDirectory, m_options.device,
                                                               m_options.stopTimeoutMs);
    if (!cleaned.isEmpty())
        qCInfo(lcOpenvpn, "openvpn driver: %s", qPrintable(oneLogLine(cleaned)));
    return true;
}

QString OpenvpnDriver::runFile(const QString &name) const {
    return QDir(m_options.runtimeDirectory).filePath(name);
}

// The host's options come after the config, so they win over anything single-valued in it.
// With the kill switch, openvpn's own restarts go back to the address the rules let through.
QStringList OpenvpnDriver::arguments() const {
    return QStringList{QStringLiteral("--config"), runFile(openvpnRuntime::kConfigFile)} +
           hostArguments(m_options.device, runFile(openvpnRuntime::kManagementSocket)) +
           (m_killSwitch ? QStringList{QStringLiteral("--persist-remote-ip")} : QStringList());
}

// --auth-retry interact: openvpn asks for the credentials again after the server's dynamic
// challenge; the host ends any other refusal itself. --persist-tun: across openvpn's own restarts
// (ping-restart, the host's SIGUSR1 after a change of network or a resume) the device, its
// addresses and routes stay, so traffic waits for the tunnel instead of leaving in clear; only
// openvpn's exit (the host's SIGTERM) takes them away.
QStringList OpenvpnDriver::hostArguments(const QString &device, const QString &managementSocket) {
    return {QStringLiteral("--dev"),
            device,
            QStringLiteral("--dev-type"),
            QStringLiteral("tun"),
            QStringLiteral("--management"),
            managementSocket,
            QStringLiteral("unix"),
            QStringLiteral("--management-client-user"),
            hostUserName(),
            QStringLiteral("--management-hold"),
            QStringLiteral("--management-query-passwords"),
            QStringLiteral("--management-up-down"),
            QStringLiteral("--auth-user-pass"),
            QStringLiteral("--auth-nocache"),
            QStringLiteral("--auth-retry"),
            QStringLiteral("interact"),
            QStringLiteral("--script-security"),
            QStringLiteral("1"),
            QStringLiteral("--allow-compression"),
            QStringLiteral("no"),
            QStringLiteral("--persist-tun")};
}

void OpenvpnDriver::start(const TunnelRequest &request) {
    if (m_status != TunnelStatus::Disconnected)
        return;
    m_stopping = false;
    m_releaseNextHold = false;
    m_failure.reset();
    m_byteCount = {};
    m_lastOutput.clear();
    m_outputBuffer.clear();
    m_managementBuffer.clear();
    setStatus(TunnelStatus::Connecting);
    m_killSwitch = request.killSwitch || m_options.forceKillSwitch;
    if (m_options.forceKillSwitch && !request.killSwitch)
        writeLog(QStringLiteral("kill switch: forced on by the host's administrator"));
    m_firewall.beginTunnel(m_killSwitch, request.allowLocalNetwork);

    RebuiltProfile profile = rebuildOpenvpnProfile(request.security);
    addTrustDefaults(profile);
    if (!profile.refusal.isEmpty()) {
        refuse(DriverFailure::ProfileRefused,
               QStringLiteral("openvpn profile refused: %1").arg(profile.refusal));
        return;
    }
    for (const QString &note : profile.notes)
        writeLog(QStringLiteral("openvpn profile: %1").arg(note));
    if (!profile.hasRemote && !isHostName(request.server)) {
        refuse(DriverFailure::ProfileRefused,
               QStringLiteral("openvpn: \"%1\" is not a host name or address").arg(request.server.left(100)));
        return;
    }
    if (const std::optional<QString> problem = credentialProblem(request)) {
        refuse(DriverFailure::ProfileRefused, QStringLiteral("openvpn: %1").arg(*problem));
        return;
    }
    QString config = profile.config;
    if (!profile.hasRemote)
        config += QStringLiteral("remote %1\n").arg(request.server);
    m_proxyRoute = readProxyRoute(config);
    if (!m_proxyRoute.problem.isEmpty()) {
        refuse(DriverFailure::ProfileRefused,
               QStringLiteral("openvpn profile refused: %1").arg(m_proxyRoute.problem));
        return;
    }
    QString error;
    if (!openvpnRuntime::prepareDirectory(m_options.runtimeDirectory, &error) ||
        !openvpnRuntime::writePrivateFile(runFile(openvpnRuntime::kConfigFile), config.toUtf8(), &error)) {
        refuse(DriverFailure::ServerUnreachable, error);
        return;
    }
    m_firewall.allowProfile(profileEndpoints(config));
    m_username = request.username;
    m_password = request.password;
    launch();
}

void OpenvpnDriver::launch() {
    QFile::remove(runFile(openvpnRuntime::kManagementSocket));
    writeLog(QStringLiteral("openvpn: starting %1").arg(m_options.program));
    m_process.start(m_options.program, arguments());
    m_connectDeadline.start(m_options.connectTimeoutMs);
    m_managementRetry.start();
}

// Refused before anything ran: the log line, then back to disconnected once the connect
// call has had its answer.
void OpenvpnDriver::refuse(DriverFailure failure, const QString &why) {
    QTimer::singleShot(0, this, [this, failure, why] {
        writeLog(why);
        if (!m_stopping)
            noteFailure(failure, why);
        finish();
    });
}

void OpenvpnDriver::fail(DriverFailure failure, const QString &why) {
    if (!m_stopping) {
        writeLog(why);
        noteFailure(failure, why);
    }
    stop();
}

DriverFailure OpenvpnDriver::failureWhileRunning() const {
    // Before the first connection the server counts as unreachable; once connected or reasserting,
    // the same event means a lost tunnel.
    return m_status == TunnelStatus::Connecting ? DriverFailure::ServerUnreachable : DriverFailure::Dropped;
}

// The first cause wins: an AUTH_FAILED is followed by openvpn exiting, which is not news.
void OpenvpnDriver::noteFailure(DriverFailure failure, const QString &why) {
    if (!m_failure)
        m_failure = Failure{failure, why};
}

void OpenvpnDriver::stop() {
    // The owner's disconnect after a drop lets go of the kill switch that held.
    if (m_status == TunnelStatus::Disconnected)
        m_firewall.release();
    if (m_status == TunnelStatus::Disconnected || m_killTimer.isActive() || m_readingLastLines)
        return;
    m_stopping = true;
    m_connectDeadline.stop();
    m_managementRetry.stop();
    m_holdRelease.stop();
    setStatus(TunnelStatus::Disconnecting);
    if (m_process.state() == QProcess::NotRunning) {
        if (m_process.processId() == 0)
            QTimer::singleShot(0, this, [this] { finish(); });
        return;
    }
    m_process.terminate(); // SIGTERM
    m_killTimer.start(m_options.stopTimeoutMs);
}

void OpenvpnDriver::reconnectNow(const QString &why) {
    Q_UNUSED(why);
    if (m_stopping || (m_status != TunnelStatus::Connected && m_status != TunnelStatus::Reasserting))
        return;
    // The device and its routes outlast the restart: the way to the server must fit the network
    // as it is now.
    if (const QString followed = m_serverRoute.follow(); !followed.isEmpty())
        writeLog(followed);
    // Paused after failed attempts: the network changed, so the next attempt starts now.
    if (m_holdRelease.isActive()) {
        m_holdRelease.stop();
        send(QStringLiteral("hold release"));
        return;
    }
    m_releaseNextHold = true;
    send(QStringLiteral("signal SIGUSR1"));
}

void OpenvpnDriver::tryManagement() {
    // A timer tick during a connection attempt must not start another. A failed attempt leaves the
    // socket unconnected, so the next tick tries again; the connect deadline limits how long this
    // goes on.
    if (m_management.state() != QLocalSocket::UnconnectedState)
        return;
    const QString path = runFile(openvpnRuntime::kManagementSocket);
    if (QFileInfo::exists(path))
        m_management.connectToServer(path);
}

void OpenvpnDriver::onManagementConnected() {
    m_managementRetry.stop();
    // Sent while openvpn is still on hold, so no state or log line of the connection is missed.
    // "bytecount 1" asks for the traffic counts once a second.
    send(QStringLiteral("state on"));
    send(QStringLiteral("log on"));
    send(QStringLiteral("bytecount 1"));
}

void OpenvpnDriver::onManagementReadable() {
    // A read can end in the middle of a line, so bytes are collected until a line end arrives.
    // With "SUCCESS: ok\r\n>HO" the line end is at 12, the carriage return is cut off, and ">HO"
    // waits for the next read.
    m_managementBuffer += m_management.readAll();
    qsizetype end;
    while ((end = m_managementBuffer.indexOf('\n')) >= 0) {
        QByteArray raw = m_managementBuffer.left(end);
        // The line leaves the buffer before it is handled, so it cannot be handled twice.
        m_managementBuffer.remove(0, end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const std::optional<ManagementLine> line = parseManagementLine(QString::fromUtf8(raw));
        // A line that does not parse ends the tunnel, as the host can no longer tell what openvpn
        // is doing.
        if (!line) {
            fail(failureWhileRunning(), QStringLiteral("openvpn: an unreadable management line"));
            return;
        }
        handle(*line);
    }
    // What is left here has no line end yet. Beyond 16384 bytes the driver gives up instead of
    // letting the buffer grow; complete lines that are too long are refused by
    // parseManagementLine().
    if (m_managementBuffer.size() > kMaxManagementLineLength) {
        m_managementBuffer.clear();
        fail(failureWhileRunning(),
             QStringLiteral("openvpn: a management line longer than %1 bytes").arg(kMaxManagementLineLength));
    }
}

void OpenvpnDriver::onManagementClosed() {
    // finish() closes the socket itself with m_stopping set, and an exiting openvpn closes it too.
    // Otherwise a closed connection means the host has lost control of the process, so the tunnel
    // ends.
    if (m_stopping || m_readingLastLines || m_status == TunnelStatus::Disconnected)
        return;
    fail(failureWhileRunning(), QStringLiteral("openvpn closed its management connection"));
}

void OpenvpnDriver::handle(const ManagementLine &line) {
    using Kind = ManagementLine::Kind;
    switch (line.kind) {
    case Kind::State:
        onState(line);
        break;
    case Kind::Hold:
        onHold(line.text);
        break;
    case Kind::PasswordNeeded:
        if (line.realm == kAuthRealm)
            onAuthNeeded(line);
        else
            // A profile that needs another secret (a key passphrase, say) cannot run here.
            fail(DriverFailure::ProfileRefused,
                 QStringLiteral("openvpn asks for '%1', which the host cannot supply").arg(line.realm));
        break;
    case Kind::PasswordFailed:
        onAuthFailed(line);
        break;
    case Kind::ProxyPasswordNeeded:
        onProxyCredentialsNeeded(line);
        break;
    case Kind::ProxyPasswordFailed:
        // openvpn's word that the proxy refused the pair before; the host knows it already.
        m_proxyAnswered = true;
        break;
    case Kind::ByteCount:
        m_byteCount = {line.bytesOut, line.bytesIn};
        break;
    case Kind::Log:
        writeLog(QStringLiteral("openvpn: %1").arg(loggable(line.text)));
        // openvpn would try the same certificate again and again until the connect time ran out.
        if (const std::optional<QString> refusal = readCertificateRefusal(line.text))
            fail(DriverFailure::ServerNotTrusted, QStringLiteral("openvpn: %1").arg(*refusal));
        break;
    case Kind::Fatal:
        fail(failureWhileRunning(),
             QStringLiteral("openvpn: fatal error: %1").arg(line.text.left(kMaxLogLine)));
        break;
    case Kind::Error:
        // An ERROR line may echo the command it refuses, credentials included: only the fact goes on.
        writeLog(QStringLiteral("openvpn management: a command was refused"));
        break;
    case Kind::Other:
        if (const std::optional<UpDownEvent> event = m_upDown.take(line.text))
            onUpDown(*event);
        break;
    case Kind::Info:
    case Kind::Success:
        break;
    }
}

// openvpn reports the tunnel's settings as it brings the link up, and again after each
// reconnect that rebuilt the device; DOWN comes before the link goes.
void OpenvpnDriver::onUpDown(const UpDownEvent &event) {
    if (event.dropped > 0)
        writeLog(QStringLiteral("openvpn: %1 malformed or excess variables of the tunnel's settings left out")
                     .arg(event.dropped));
    if (event.up) {
        m_dns.apply(dnsSettingsFromEnvironment(event.environment));
        m_serverRoute.noteUp(event.environment);
        // The firewall stays through DOWN: openvpn's own restarts come back to it.
        if (!m_firewall.tunnelUp(readTunnelRouting(event.environment)))
            fail(DriverFailure::ProfileRefused, kKillSwitchNotApplied);
    } else {
        m_dns.revert();
    }
}

void OpenvpnDriver::onState(const ManagementLine &line) {
    static const QStringList pastTheProxy{"WAIT",      "AUTH",       "GET_CONFIG",
                                          "ASSIGN_IP", "ADD_ROUTES", "CONNECTED"};
    if (pastTheProxy.contains(line.name))
        m_proxyAnswered = false;
    if (line.name == QLatin1String("CONNECTED")) {
        if (!m_firewall.tunnelConnected()) {
            fail(DriverFailure::ProfileRefused, kKillSwitchNotApplied);
            return;
        }
        m_connectDeadline.stop();
        setStatus(TunnelStatus::Connected);
    } else if (line.name == QLatin1String("RECONNECTING")) {
        if (m_stopping)
            return;
        // The proxy refused the pair: openvpn starts over to ask again, and the owner is the one to
        // wait for, not openvpn's back-off.
        if (m_proxyAnswered)
            m_releaseNextHold = true;
        // openvpn starts over to ask for the answer to the server's challenge; the user has
        // the whole connect time to give it.
        if (m_dynamicChallenge) {
            m_connectDeadline.start(m_options.connectTimeoutMs);
            return;
        }
        writeLog(QStringLiteral("openvpn: reconnecting (%1)").arg(line.text.left(kMaxLogLine)));
        // The time to come back runs from the loss: openvpn's own retries (each one RECONNECTING
        // again, over TCP) do not extend it.
        // A tunnel that never came up is still connecting: its attempts end at the connect limit.
        if (m_status == TunnelStatus::Connected)
            m_connectDeadline.start(m_options.connectTimeoutMs);
        if (m_status != TunnelStatus::Connecting)
            setStatus(TunnelStatus::Reasserting);
    } else if (line.name == QLatin1String("EXITING")) {
        fail(failureWhileRunning(), QStringLiteral("openvpn: exiting (%1)").arg(line.text.left(kMaxLogLine)));
    }
    // The steps on the way up (WAIT, AUTH, GET_CONFIG, ASSIGN_IP, ...) keep the status.
}

// openvpn names the seconds it would have paused before this attempt: its back-off after failed
// ones. Released at once, it would retry a network that stays away in a tight loop.
void OpenvpnDriver::onHold(const QString &text) {
    bool isNumber = false;
    const int seconds = text.mid(text.lastIndexOf(u':') + 1).toInt(&isNumber);
    if (!isNumber || seconds <= 0 || std::exchange(m_releaseNextHold, false)) {
        send(QStringLiteral("hold release"));
        return;
    }
    writeLog(QStringLiteral("openvpn: next attempt in %1 s").arg(std::min(seconds, kMaxHoldSeconds)));
    m_holdRelease.start(std::min(seconds, kMaxHoldSeconds) * 1000);
}

void OpenvpnDriver::sendToRealm(const QString &realm, const QString &username, const QString &password) {
    const std::optional<QString> quotedRealm = quoteManagementArgument(realm);
    const std::optional<QString> quotedUsername = quoteManagementArgument(username);
    std::optional<QString> quotedPassword = quoteManagementArgument(password);
    if (!quotedRealm || !quotedUsername || !quotedPassword) {
        fail(failureWhileRunning(), QStringLiteral("openvpn: the credentials cannot be sent"));
        return;
    }
    send(QStringLiteral("username %1 %2").arg(*quotedRealm, *quotedUsername));
    send(QStringLiteral("password %1 %2").arg(*quotedRealm, *quotedPassword));
    quotedPassword->fill(u'\0');
}

// openvpn waits on the management socket until the owner answers, or the connect limit ends it.
void OpenvpnDriver::onProxyCredentialsNeeded(const ManagementLine &line) {
    if (m_stopping)
        return;
    const bool http = line.realm == kHttpProxyRealm;
    std::optional<ProxyQuestion> question = http ? m_proxyRoute.http : m_proxyRoute.socks;
    if (!question) {
        fail(DriverFailure::ProfileRefused,
             QStringLiteral("openvpn asks for the credentials of a proxy the profile does not name"));
        return;
    }
    question->retry = std::exchange(m_proxyAnswered, false);
    m_proxyQuestionRealm = line.realm;
    writeLog(question->retry
                 ? QStringLiteral("openvpn: the proxy refused the user name or password; asking again")
                 : QStringLiteral("openvpn: the proxy %1:%2 asks for a user name and password")
                       .arg(question->server, question->port));
    emit proxyCredentialsRequested(*question);
}

bool OpenvpnDriver::answerProxyCredentials(const QString &username, const QString &password) {
    if (m_stopping || m_status == TunnelStatus::Disconnected || m_proxyQuestionRealm.isEmpty())
        return false;
    sendToRealm(std::exchange(m_proxyQuestionRealm, {}), username, password);
    m_proxyAnswered = true;
    return true;
}

void OpenvpnDriver::onAuthNeeded(const ManagementLine &line) {
    // openvpn may start over after a refusal before the host's SIGTERM reaches it: nobody is
    // asked again then.
    if (m_stopping)
        return;
    const AuthRequest request = readAuthRequest(line.text);
    if (!request.readable) {
        fail(DriverFailure::ProfileRefused,
             QStringLiteral("openvpn asks for the credentials in a form the host does not know"));
        return;
    }
    m_authPending = true;
    if (m_dynamicChallenge) {
        if (m_dynamicAnswer)
            sendDynamicAnswer();
        return; // answerChallenge() sends it
    }
    if (request.challenge) {
        writeLog(QStringLiteral("openvpn: the profile asks for a one-time code"));
        m_staticChallengeWaits = true;
        emit challengeRequested(request.challenge->text, request.challenge->echo);
        return;
    }
    sendCredentials(m_username, m_password);
}

// The tunnel's own credentials, in openvpn's realm for them.
void OpenvpnDriver::sendCredentials(const QString &username, const QString &password) {
    m_authPending = false;
    sendToRealm(kAuthRealm, username, password);
}

// A refusal that carries a dynamic challenge is not the end: openvpn asks for the
// credentials again (--auth-retry interact), and the answer goes in their place.
void OpenvpnDriver::onAuthFailed(const ManagementLine &line) {
    if (std::optional<DynamicChallenge> challenge = readDynamicChallenge(line.text)) {
        writeLog(QStringLiteral("openvpn: the server asks for a one-time code"));
        m_dynamicChallenge = std::move(challenge);
        m_dynamicAnswer.reset();
        m_releaseNextHold = true; // the user is the one to wait for, not openvpn's back-off
        emit challengeRequested(m_dynamicChallenge->text, m_dynamicChallenge->echo);
        return;
    }
    fail(DriverFailure::AuthFailed,
         QStringLiteral("openvpn: authentication failed (AUTH_FAILED): the "
                        "server refused the user name, password or one-time code"));
}

// Returns true when the answer was taken, even if it then proves too long and ends the tunnel.
// False means no question was open, it was already answered, or the tunnel is stopping.
bool OpenvpnDriver::answerChallenge(const QString &answer) {
    if (m_stopping || m_status == TunnelStatus::Disconnected)
        return false;
    if (m_staticChallengeWaits) {
        // Cleared first, so a second answer to the same question is turned away.
        m_staticChallengeWaits = false;
        std::optional<QString> password = staticChallengePassword(m_password, answer);
        if (!password) {
            fail(DriverFailure::ProfileRefused,
                 QStringLiteral("openvpn: the password and the one-time code are too long to send together"));
            return true;
        }
        sendCredentials(m_username, *password);
        password->fill(u'\0');
        return true;
    }
    if (m_dynamicChallenge && !m_dynamicAnswer) {
        // The answer and openvpn's repeated question can come in either order. Whichever is second
        // triggers the sending: here when the question is already open, otherwise in
        // onAuthNeeded().
        m_dynamicAnswer = answer;
        if (m_authPending)
            sendDynamicAnswer();
        return true;
    }
    return false;
}

void OpenvpnDriver::sendDynamicAnswer() {
    // Needs both the challenge and its answer, which the two callers make sure of.
    std::optional<QString> password = dynamicChallengePassword(m_dynamicChallenge->stateId, *m_dynamicAnswer);
    // Copied because the challenge is reset below. It is the name the server put in its challenge,
    // not m_username.
    const QString username = m_dynamicChallenge->username;
    m_dynamicAnswer->fill(u'\0');
    m_dynamicAnswer.reset();
    // Cleared before sending, so a later request for credentials is treated as a new one and not
    // as part of this challenge.
    m_dynamicChallenge.reset();
    if (!password) {
        fail(DriverFailure::ProfileRefused, QStringLiteral("openvpn: the one-time code is too long to send"));
        return;
    }
    sendCredentials(username, *password);
    password->fill(u'\0');
}

void OpenvpnDriver::send(const QString &command) {
    // Without a connection the command is dropped, not queued. The line end closes the command,
    // which is why arguments pass through quoteManagementArgument() first.
    if (m_management.state() == QLocalSocket::ConnectedState)
        m_management.write(command.toUtf8() + '\n');
}

void OpenvpnDriver::onOutput() {
    // Collected in the same way as management lines, but only the last six are kept. They are
    // logged when openvpn exits unasked, where they often name the cause.
    m_outputBuffer += m_process.readAll();
    qsizetype end;
    while ((end = m_outputBuffer.indexOf('\n')) >= 0) {
        m_lastOutput << loggable(QString::fromUtf8(m_outputBuffer.left(end)).trimmed());
        m_outputBuffer.remove(0, end + 1);
        while (m_lastOutput.size() > kLastOutputLines)
            m_lastOutput.removeFirst();
    }
    // Output is only informative, so an endless line is thrown away and the tunnel goes on.
    if (m_outputBuffer.size() > kMaxManagementLineLength)
        m_outputBuffer.clear();
}

void OpenvpnDriver::onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus) {
    if (!m_stopping)
        readLastManagementLines();
    if (!m_stopping) {
        const QString exited = exitStatus == QProcess::NormalExit
                                   ? QStringLiteral("openvpn exited with code %1").arg(exitCode)
                                   : QStringLiteral("openvpn crashed");
        writeLog(exited);
        for (const QString &line : std::as_const(m_lastOutput))
            writeLog(QStringLiteral("openvpn: %1").arg(line));
        noteFailure(failureWhileRunning(), exited);
    }
    finish(exitStatus == QProcess::NormalExit);
}

// What openvpn said on its way out may still wait unread on the management socket: an
// AUTH_FAILED there is why it exited. finish() follows at once, so nothing read here may
// stop the tunnel a second time.
void OpenvpnDriver::readLastManagementLines() {
    if (m_management.state() != QLocalSocket::ConnectedState)
        return;
    m_readingLastLines = true;
    // A wait of 0 does not block. It takes in what has already arrived and runs
    // onManagementReadable() before returning, while the flag keeps fail() from stopping the
    // tunnel.
    m_management.waitForReadyRead(0);
    m_readingLastLines = false;
}

void OpenvpnDriver::onProcessError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
        return;
    const QString why = QStringLiteral("cannot start %1: %2").arg(m_options.program, m_process.errorString());
    writeLog(why);
    if (!m_stopping)
        noteFailure(DriverFailure::ServerUnreachable, why);
    finish();
}

void OpenvpnDriver::finish(bool openvpnCleanedUp) {
    m_stopping = true; // what follows is cleanup, not news
    m_connectDeadline.stop();
    m_managementRetry.stop();
    m_killTimer.stop();
    m_holdRelease.stop();
    m_management.abort();
    m_managementBuffer.clear();
    m_upDown.reset();
    m_dns.revert();
    m_serverRoute.remove(openvpnCleanedUp);
    // A tunnel that went down unasked (a failure, the connect limit) leaves its kill switch holding.
    m_firewall.tunnelEnded(!m_failure.has_value());
    openvpnRuntime::removeRunFiles(m_options.runtimeDirectory);
    openvpnRuntime::deleteDevice(m_options.device);
    forgetCredentials();
    m_stopping = false;
    if (const std::optional<Failure> failure = std::exchange(m_failure, std::nullopt))
        emit failed(failure->failure, failure->why);
    setStatus(TunnelStatus::Disconnected);
}

void OpenvpnDriver::forgetCredentials() {
    m_password.fill(u'\0');
    m_password.clear();
    m_username.clear();
    if (m_dynamicAnswer)
        m_dynamicAnswer->fill(u'\0');
    m_dynamicAnswer.reset();
    m_dynamicChallenge.reset();
    m_staticChallengeWaits = false;
    m_authPending = false;
    m_proxyQuestionRealm.clear();
    m_proxyAnswered = false;
}

void OpenvpnDriver::setStatus(TunnelStatus status) {
    // Repeats are swallowed, so listeners hear only of real changes. The field is set before the
    // signal, so code called from it sees the new status.
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged(status);
}

TrafficCounters OpenvpnDriver::counters() const {
    // The tun device counts what went through the tunnel, updated at every packet;
    // openvpn's BYTECOUNT (once a second, on the link) stands in when it is not readable.
    const QString statistics = QStringLiteral("/sys/class/net/%1/statistics/").arg(m_options.device);
    // What the host sends into the tunnel is what the tun device transmits, so tx is sent and rx
    // received.
    const std::optional<quint64> sent = readCounter(statistics + QLatin1String("tx_bytes"));
    const std::optional<quint64> received = readCounter(statistics + QLatin1String("rx_bytes"));
    // Both values or neither: openvpn counts on the link, so mixing the two sources would set
    // unlike numbers side by side.
    if (sent && received)
        return {*sent, *received};
    return m_byteCount;
}
