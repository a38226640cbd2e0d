#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The real orbisgate-vpnhost, started for a test and stopped by its own PID.
class HostProcess {
public:
    // Host arguments beyond --socket and --driver simulated; launcher runs the host through
    // another program first (for example setpriv to run it as another user).
    explicit HostProcess(QStringList extraArguments = {}, QStringList launcher = {});
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    static QString executable();

    // Starts the host and waits until it listens; false when it exits or times out first.
    bool start(const QString &socketPath, int timeoutMs = 5000);
    // Sends SIGTERM and waits; the exit code, or -1 when it crashed or had to be killed.
    int stop(int timeoutMs = 20000);
    void sendSignal(int signalNumber);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    // Everything the host has written to stderr so far.
    QString log();
    // Runs the host to completion with the given arguments; its exit code and output.
    static std::pair<int, QString> runToEnd(const QStringList &arguments, int timeoutMs = 5000);

private:
    QStringList m_extraArguments;
    QStringList m_launcher;
    QProcess m_process;
    QString m_log;
};
