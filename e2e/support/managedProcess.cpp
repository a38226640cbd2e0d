/*
 * Runs one child program at a time and collects its merged console output across restarts. Output
 * reaches m_output only through drain, and m_scanned marks how far waitForLine has read in it.
 * Nothing reads the pipe in the background here, so the methods that need current output drain it
 * themselves.
 */
#include "managedProcess.h"

#include "e2eLimits.h"

#include <QDeadlineTimer>
#include <QDebug>

#include <csignal>

bool ManagedProcess::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment) {
    // A run still going is ended first, and its last output is drained before the mark below is
    // set.
    stop();
    // Earlier runs stay in m_output, so scanning begins after them; otherwise waitForLine could
    // take a previous run's line for the new one's.
    m_scanned = m_output.size();
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(E2eLimits::kStartLimitMs)) {
        qWarning().noquote() << m_label << "did not start:" << m_process.errorString();
        return false;
    }
    return true;
}

bool ManagedProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return true;
    }
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    bool ended = m_process.waitForFinished(E2eLimits::kStopLimitMs);
    if (!ended) {
        qWarning().noquote() << m_label << "did not end within" << E2eLimits::kStopLimitMs
                             << "ms of SIGTERM; killing it";
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    drain();
    // A process that needed SIGKILL is never clean, whatever status it reports.
    const bool clean = ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    if (!clean) {
        qWarning().noquote() << m_label << "ended"
                             << (m_process.exitStatus() == QProcess::NormalExit ? "with status" : "by signal")
                             << m_process.exitCode() << "; its last output:\n"
                             << m_output.right(4000);
    }
    return clean;
}

void ManagedProcess::drain() {
    m_output += m_process.readAll();
}

QByteArray ManagedProcess::output() {
    drain();
    return m_output;
}

QString ManagedProcess::waitForLine(const QString &prefix, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        drain();
        while (true) {
            const qsizetype end = m_output.indexOf('\n', m_scanned);
            // An unfinished line stays unread: with "ready\nso" the mark stops at 6 and "so" waits
            // for its newline.
            if (end < 0) {
                break;
            }
            const QString line = QString::fromUtf8(m_output.mid(m_scanned, end - m_scanned)).trimmed();
            // Lines passed over are consumed too, so successive waits must ask for lines in the
            // order they are written.
            m_scanned = end + 1;
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        // Checked only after a drain and scan, so the last lines of a process that ended during
        // the wait below are still examined.
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            qWarning().noquote() << m_label << "never wrote a line starting with" << prefix
                                 << (m_process.state() == QProcess::Running ? "within the limit"
                                                                            : "before it ended");
            return {};
        }
        m_process.waitForReadyRead(100);
    }
}
