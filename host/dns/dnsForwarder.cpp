/*
 * Runs the forwarder as a child process and treats it as started only when its own output says so.
 * Starting first stops a running child, then polls the merged output until the ready message, the
 * child's end or the timeout; after success the output is only drained and an unexpected end is
 * passed to the callback. Stopping blocks until the child has gone or the waits run out. A
 * separate check recognises a forwarder left by an earlier host from its command line.
 */
#include "dnsForwarder.h"

#include "drivers/openvpnRuntime.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr qsizetype kMaxReportedOutput = 300;

} // namespace

bool DnsForwarder::isInstalled(const QString &program) {
    const QFileInfo file(program);
    return file.isAbsolute() && file.isFile() && file.isExecutable();
}

bool DnsForwarder::start(const QStringList &arguments, QString *error,
                         std::function<void(const QString &)> stopped) {
    stop();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // This runs in the child between fork and exec, which is where a parent-death signal has to be
    // requested: it belongs to the calling process.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(m_program, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("cannot start %1: %2").arg(m_program, m_process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    // The clock starts after the process has been launched, so launch and readiness each get the
    // full timeout and the call can block for about ten seconds in all.
    while (clock.elapsed() < kStartTimeoutMs && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(50);
        output += m_process.readAll();
        if (output.contains(": started, version")) {
            // What it says later is not read: it must not fill the pipe and stall.
            QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { m_process.readAll(); });
            if (stopped)
                QObject::connect(&m_process, &QProcess::finished, &m_process,
                                 [this, stopped](int exitCode, QProcess::ExitStatus status) {
                                     stopped(status == QProcess::CrashExit
                                                 ? QStringLiteral("killed")
                                                 : QStringLiteral("exit code %1").arg(exitCode));
                                 });
            return true;
        }
        // The tail is kept rather than emptied, so a ready message split between two reads is
        // still found.
        if (output.size() > 64 * 1024)
            output = output.right(4096);
    }
    // Collects what a child that has just exited left in the pipe; its last line usually holds the
    // reason. With no output the split still yields one empty element, so taking the last is
    // valid.
    output += m_process.readAll();
    const QByteArray last = output.trimmed().split('\n').constLast();
    *error = QStringLiteral("%1 did not start: %2")
                 .arg(m_program, QString::fromLocal8Bit(last.left(kMaxReportedOutput)));
    stop();
    return false;
}

void DnsForwarder::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Disconnecting comes before the signal, so an end asked for here does not reach the stopped
    // callback as an unexpected one.
    m_process.disconnect();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(1000);
    }
}

bool DnsForwarder::isOurs(qint64 pid, const QString &program, const QHostAddress &address) {
    // PIDs up to 1 are turned away first: 0 and negative values address process groups in kill,
    // and 1 is init.
    if (pid <= 1 || !openvpnRuntime::isAlive(pid_t(pid)))
        return false;
    const QList<QByteArray> arguments = openvpnRuntime::commandLine(pid_t(pid));
    return !arguments.isEmpty() && arguments.constFirst() == QFile::encodeName(program) &&
           arguments.contains("--conf-file=/dev/null") &&
           arguments.contains("--listen-address=" + address.toString().toLatin1());
}
