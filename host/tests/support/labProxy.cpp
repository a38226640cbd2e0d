/*
 * Starts tinyproxy or microsocks in the lab's server namespace and tests it with a TCP connection
 * from the client namespace. The lab is kept by reference and must be set up before start(),
 * because its namespaces and server address have to exist. Two free functions complete the
 * picture: one loads an nft table that closes the direct way to the OpenVPN port, the other reads
 * that table's counters, so a test can tell whether a client tried to go around the proxy.
 */
#include "labProxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 10000;
// Loading and reading the rules both go by this name, so they must share it.
const QString kNftTable = QStringLiteral("ogtest_block");

QString programOf(LabProxy::Kind kind) {
    return kind == LabProxy::Kind::Http ? QStringLiteral("tinyproxy") : QStringLiteral("microsocks");
}

} // namespace

LabProxy::LabProxy(const OpenvpnLab &lab, Kind kind, QString username, QString password)
    : m_lab(lab), m_kind(kind), m_username(std::move(username)), m_password(std::move(password)) {}

// m_process is null when start() was never called or failed while writing files, and then there is
// nothing to stop.
LabProxy::~LabProxy() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        if (!m_process->waitForFinished(5000)) {
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished(2000);
        }
    }
}

QString LabProxy::unavailableReason(Kind kind) {
    if (QStandardPaths::findExecutable(programOf(kind), {"/usr/bin", "/usr/sbin"}).isEmpty())
        return QStringLiteral("%1 is not installed (./dev setup installs it)").arg(programOf(kind));
    return {};
}

QString LabProxy::profileLine() const {
    return m_kind == Kind::Http ? QStringLiteral("http-proxy %1 %2 stdin basic")
                                      .arg(QLatin1String(OpenvpnLab::kServerAddress))
                                      .arg(port())
                                : QStringLiteral("socks-proxy %1 %2 stdin")
                                      .arg(QLatin1String(OpenvpnLab::kServerAddress))
                                      .arg(port());
}

// Only tinyproxy is told to write here. With microsocks the file never exists, and output() then
// returns the pipe's text alone.
QString LabProxy::logFile() const {
    return QDir(m_dir.path()).filePath(QStringLiteral("tinyproxy.log"));
}

// Reading the pipe consumes it, so that text is collected in m_output. The log file is read from
// its beginning on each call and must not be added to m_output, or its lines would repeat.
QByteArray LabProxy::output() {
    if (m_process)
        m_output += m_process->readAll();
    QFile log(logFile());
    return log.open(QIODevice::ReadOnly) ? m_output + log.readAll() : m_output;
}

bool LabProxy::start(QString *error) {
    QStringList command{"netns", "exec", m_lab.serverNamespace()};
    if (m_kind == Kind::Http) {
        // The lab's test credentials (fixtures, not secrets) go in a config file of the lab's own.
        const QString config = QDir(m_dir.path()).filePath(QStringLiteral("tinyproxy.conf"));
        QFile log(logFile());
        // The temporary directory starts out open to its owner only. Mode 0711 lets nobody pass
        // through it to the log without listing it, and the chown lets nobody write the log, which
        // must exist by then.
        if (!log.open(QIODevice::WriteOnly) ||
            !QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ExeGroup | QFile::ExeOther) ||
            OpenvpnLab::run({"chown", "nobody", logFile()}) != 0) {
            *error = QStringLiteral("cannot make tinyproxy's log file");
            return false;
        }
        QFile file(config);
        // The port fills %1 first; the other four values go in together, so a percent sign in the
        // user name or password is not taken for a placeholder. ConnectPort limits CONNECT
        // requests to the OpenVPN port.
        const QByteArray text =
            QStringLiteral("User nobody\nGroup nogroup\nPort %1\nListen %2\nTimeout 60\n"
                           "MaxClients 16\nLogLevel Info\nConnectPort 1194\n"
                           "BasicAuth %3 %4\nLogFile \"%5\"\n")
                .arg(port())
                .arg(QLatin1String(OpenvpnLab::kServerAddress), m_username, m_password, logFile())
                .toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
            *error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        // Closing writes out the buffered text before tinyproxy reads the file.
        file.close();
        // With -d tinyproxy stays in the foreground, so the process started here is the one the
        // destructor signals.
        command << "tinyproxy"
                << "-d"
                << "-c" << config;
    } else {
        // microsocks takes its one account on the command line; it is the lab's fixture.
        command << "microsocks"
                << "-i" << QLatin1String(OpenvpnLab::kServerAddress) << "-p" << QString::number(port())
                << "-u" << m_username << "-P" << m_password;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral("ip"), command);
    // Up once a connection from the client namespace gets through to it.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartTimeoutMs && m_process->state() != QProcess::NotRunning) {
        // bash opens a TCP connection for this redirection and exits with 0 when it succeeds. No
        // credentials are sent, so this shows that the proxy listens, not that it accepts the
        // account.
        const QString probe = QStringLiteral("exec 3<>/dev/tcp/%1/%2")
                                  .arg(QLatin1String(OpenvpnLab::kServerAddress))
                                  .arg(port());
        if (m_lab.runInClient({"bash", "-c", probe}, 2000) == 0)
            return true;
        // Serves as the pause between two probes and notices at once when the proxy exits.
        m_process->waitForFinished(100);
    }
    *error = QStringLiteral("%1 did not start: %2").arg(programOf(m_kind), QString::fromLocal8Bit(output()));
    return false;
}

bool blockDirectPathToServer(const OpenvpnLab &lab, QString *error) {
    // The rules match only packets coming in on the lab's link. A proxy in the same namespace
    // reaches the server's address over loopback and is let through. TCP clients get a reset and
    // fail at once, while UDP packets vanish and the client has to run into its own timeout. The
    // interface name is set in setUp(), so that must have run.
    const QString rules =
        QStringLiteral(
            "table inet %1 {\n chain input {\n  type filter hook input priority 0; policy accept;\n"
            "  iifname \"%2\" tcp dport 1194 counter reject with tcp reset\n"
            "  iifname \"%2\" udp dport 1194 counter drop\n }\n}\n")
            .arg(kNftTable, lab.serverInterface());
    const QString path = QDir(lab.directory()).filePath(QStringLiteral("block-direct.nft"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(rules.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    file.close();
    QString output;
    if (OpenvpnLab::run({"ip", "netns", "exec", lab.serverNamespace(), "nft", "-f", path}, 5000, &output) !=
        0) {
        *error = QStringLiteral("nft: %1").arg(output);
        return false;
    }
    return true;
}

// Adds up the counters of both rules: "counter packets 3" for TCP and "counter packets 2" for UDP
// give 5. The unit is packets, so a client that sends again is counted again. When nft fails or
// the table is missing, nothing matches and the result is 0.
quint64 directConnectionsRefused(const OpenvpnLab &lab) {
    QString output;
    OpenvpnLab::run({"ip", "netns", "exec", lab.serverNamespace(), "nft", "list", "table", "inet", kNftTable},
                    5000, &output);
    quint64 packets = 0;
    static const QRegularExpression counter(QStringLiteral("counter packets ([0-9]+)"));
    for (const QRegularExpressionMatch &match : counter.globalMatch(output))
        packets += match.captured(1).toULongLong();
    return packets;
}
