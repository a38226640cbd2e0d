/*
 * Runs the host as a child process and judges it from outside: readiness by connecting to its
 * socket, activity by its standard error. stop() and kill() return at once when nothing is
 * running, so a test may end the host before the destructor does. Reading drains the process's
 * buffer, so log() gathers the text in m_log.
 */
#include "vpnHost.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <csignal>

namespace TestSupport {

VpnHost::VpnHost(QStringList simulatedDriverOptions) : m_options(std::move(simulatedDriverOptions)) {}

// The members are destroyed after this body, so the socket's folder still exists while the host
// shuts down.
VpnHost::~VpnHost() {
    stop();
}

bool VpnHost::start() {
    m_process.setProgram(QStringLiteral(ORBISGATE_VPNHOST_BIN));
    m_process.setArguments(QStringList{"--socket", socketPath(), "--driver", "simulated"} + m_options);
    // Standard output goes straight to the test's own; standard error stays readable for log().
    m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(socketPath())) {
            QLocalSocket probe;
            probe.connectToServer(socketPath());
            // The socket file alone does not show that anyone is listening, so only a connection
            // counts as ready.
            if (probe.waitForConnected(500)) {
                probe.disconnectFromServer();
                return true;
            }
        }
        if (m_process.state() != QProcess::Running) {
            return false;
        }
        QThread::msleep(20);
    }
    return false;
}

QString VpnHost::log() {
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}

// The leading space keeps "disconnect requested by uid" out of the count.
int VpnHost::connectRequests() {
    return int(log().count(QLatin1String(" connect requested by uid")));
}

void VpnHost::kill() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(10000);
}

void VpnHost::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    log();
}

} // namespace TestSupport
