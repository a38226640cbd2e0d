/*
 * Runs the host as a child process for a test. start() launches it with the simulated driver and
 * waits until its output says that it listens; stop() ends it and gives its exit code. Both go
 * through log(), which gathers the output, while runToEnd() uses a process of its own.
 */
#include "hostProcess.h"

#include <QElapsedTimer>

#include <csignal>

HostProcess::HostProcess(QStringList extraArguments, QStringList launcher)
    : m_extraArguments(std::move(extraArguments)), m_launcher(std::move(launcher)) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

HostProcess::~HostProcess() {
    if (isRunning())
        stop();
}

QString HostProcess::executable() {
    return QStringLiteral(ORBISGATE_VPNHOST_PATH);
}

bool HostProcess::start(const QString &socketPath, int timeoutMs) {
    m_log.clear();
    QStringList arguments = m_launcher;
    arguments << executable() << QStringLiteral("--socket") << socketPath << QStringLiteral("--driver")
              << QStringLiteral("simulated") << m_extraArguments;
    // With a launcher, its first word is the program and the host's path becomes an argument.
    m_process.start(arguments.takeFirst(), arguments);
    if (!m_process.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (log().contains(QLatin1String("listening on")))
            return true;
        if (!isRunning())
            return false;
        m_process.waitForReadyRead(50);
    }
    return false;
}

void HostProcess::sendSignal(int signalNumber) {
    if (isRunning())
        ::kill(pid_t(m_process.processId()), signalNumber);
}

int HostProcess::stop(int timeoutMs) {
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    // A host that ignores SIGTERM is killed and reported as -1, like a crash.
    if (!m_process.waitForFinished(timeoutMs)) {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(2000);
        log();
        return -1;
    }
    log();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString HostProcess::log() {
    // readAll() empties the buffer, so the text is kept: "listening on" may arrive in two pieces
    // and is found only in the joined log.
    m_log += QString::fromLocal8Bit(m_process.readAll());
    return m_log;
}

std::pair<int, QString> HostProcess::runToEnd(const QStringList &arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable(), arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, QString::fromLocal8Bit(process.readAll())};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}
