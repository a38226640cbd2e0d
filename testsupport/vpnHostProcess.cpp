/*
 * Runs the host as a child process whose console output goes to a log file, read back whole
 * whenever it is needed. start() succeeds once "listening on " appears in that file, and the log
 * text and the connect count come from the same read. Each start gets a new numbered file, so the
 * output of an earlier run cannot end the wait of the next.
 */
#include "vpnHostProcess.h"

#include "stopByPid.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <csignal>

// m_socketPath is built from m_ownDir, so m_ownDir has to stay declared before it in the class.
VpnHostProcess::VpnHostProcess(QStringList arguments, QStringList launcher)
    : m_arguments(std::move(arguments)), m_launcher(std::move(launcher)),
      m_socketPath(m_ownDir.filePath(QStringLiteral("vpnhost.sock"))) {
    // Merged, so that the one file set in start() receives stderr as well.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

VpnHostProcess::~VpnHostProcess() {
    stop();
}

QString VpnHostProcess::executable() {
    return QStringLiteral(ORBISGATE_VPNHOST_BIN);
}

bool VpnHostProcess::start(const QString &socketPath, int limitMs) {
    stop();
    m_output.clear();
    // Into a file, not a pipe: a test that makes many connections without turning an event loop
    // would otherwise leave the pipe full and the host blocked on its next log line.
    m_outputPath = m_ownDir.filePath(QStringLiteral("vpnhost-%1.log").arg(++m_starts));
    m_process.setStandardOutputFile(m_outputPath, QIODevice::Truncate);
    m_socketPath = socketPath.isEmpty() ? m_ownDir.filePath(QStringLiteral("vpnhost.sock")) : socketPath;
    // With the launcher {"ip", "netns", "exec", "NS"}, takeFirst() makes "ip" the program and the
    // host's path one of its arguments; with none, the host itself is the program.
    QStringList command = m_launcher;
    command << executable() << QStringLiteral("--socket") << m_socketPath << QStringLiteral("--driver")
            << QStringLiteral("simulated") << m_arguments;
    m_process.start(command.takeFirst(), command);
    if (!m_process.waitForStarted(limitMs)) {
        qWarning().noquote() << "vpn host: cannot start" << executable() << ":" << m_process.errorString();
        return false;
    }
    // The host says so once its socket accepts connections.
    const QDeadlineTimer deadline(limitMs);
    while (!output().contains("listening on ")) {
        if (!isRunning() || deadline.hasExpired()) {
            qWarning().noquote() << "vpn host:"
                                 << (isRunning() ? "did not listen in time" : "ended before it listened")
                                 << "; its output:\n"
                                 << log();
            return false;
        }
        // Output that goes to a file raises no readyRead, so the file is polled.
        QThread::msleep(20);
    }
    return true;
}

int VpnHostProcess::stop(int limitMs) {
    const int code = stopByPid(m_process, limitMs);
    output();
    return code;
}

void VpnHostProcess::kill() {
    killByPid(m_process);
    output();
}

void VpnHostProcess::sendSignal(int signalNumber) {
    if (isRunning()) {
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    }
}

QByteArray VpnHostProcess::output() {
    QFile file(m_outputPath);
    if (!m_outputPath.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // When the file cannot be opened, the content of the last successful read is returned.
        m_output = file.readAll();
    }
    return m_output;
}

// The leading space keeps "disconnect requested by uid" out of the count.
int VpnHostProcess::connectRequests() {
    return int(output().count(" connect requested by uid"));
}

std::pair<int, QString> VpnHostProcess::runToEnd(const QStringList &arguments, int limitMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable(), arguments);
    if (!process.waitForFinished(limitMs)) {
        // Also reached when the program could not start; killByPid() then returns at once and the
        // code is -1 as well.
        killByPid(process);
        return {-1, QString::fromLocal8Bit(process.readAll())};
    }
    return {exitCodeOf(process), QString::fromLocal8Bit(process.readAll())};
}
