#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

// The real orbisgate-vpnhost, started by a test with the simulated driver and stopped by its own
// PID (SIGTERM) when the object goes away. Its console output (stdout and stderr together) goes to a
// file of its private folder, kept for the test.
class VpnHostProcess {
public:
    // arguments follow "--socket PATH --driver simulated", so they may name another driver (the
    // last --driver counts) or set the simulated driver's timings and failures; launcher runs the
    // host through another program first (ip netns exec NS, setpriv ..., prlimit ...).
    explicit VpnHostProcess(QStringList arguments = {}, QStringList launcher = {});
    ~VpnHostProcess();
    VpnHostProcess(const VpnHostProcess &) = delete;
    VpnHostProcess &operator=(const VpnHostProcess &) = delete;

    static QString executable();

    // Starts the host on this socket (empty: socketPath(), in a private folder of its own) and waits until
    // it says it listens; false when it ends or the limit, a bound on waiting, runs out first.
    bool start(const QString &socketPath = QString(), int limitMs = 60000);
    // SIGTERM and a wait (SIGKILL after the limit); the exit code, or -1 when it crashed or had to
    // be killed.
    int stop(int limitMs = 60000);
    // Ends it at once (SIGKILL), as a crash would, and waits until it is gone.
    void kill();
    void sendSignal(int signalNumber);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    // The socket of the last start, or before the first one the host's own.
    QString socketPath() const { return m_socketPath; }

    // Everything this run of the host has written so far.
    QString log() { return QString::fromLocal8Bit(output()); }
    QByteArray output();
    // The connects the host was asked for so far, as its own log counts them.
    int connectRequests();

    // Runs the host to completion with exactly these arguments; its exit code and output.
    static std::pair<int, QString> runToEnd(const QStringList &arguments, int limitMs = 30000);

private:
    QStringList m_arguments;
    QStringList m_launcher;
    // The folder of the socket when the test names none.
    QTemporaryDir m_ownDir;
    QString m_socketPath;
    QProcess m_process;
    QString m_outputPath; // the console output of the last start
    int m_starts = 0;
    QByteArray m_output;
};
