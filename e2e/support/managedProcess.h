#pragma once
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A program the end-to-end road starts: its console output (stdout and stderr together) is kept
// for the checks, and it is stopped by its PID (SIGTERM, then SIGKILL after a bound).
class ManagedProcess {
public:
    explicit ManagedProcess(QString label) : m_label(std::move(label)) {}
    ~ManagedProcess() { stop(); }
    ManagedProcess(const ManagedProcess &) = delete;
    ManagedProcess &operator=(const ManagedProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // SIGTERM, then SIGKILL after a bound; true when the process ended by itself with status 0 (also
    // when it was not running).
    bool stop();
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // Not running any more, having ended by itself with status 0.
    bool endedCleanly() const {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    // Waits until a line of the output starts with the prefix; that line, or empty on timeout.
    QString waitForLine(const QString &prefix, int timeoutMs);
    // Everything the process wrote so far, over all of its runs.
    QByteArray output();

private:
    void drain();
    QString m_label;
    QProcess m_process;
    QByteArray m_output;
    qsizetype m_scanned = 0;
};
