#pragma once

#include "testPki.h"

#include <QProcess>
#include <QStringList>

// One orbisgate-devbackend process started by a test: any free ports, a data folder of the
// test's, the scenario API on. Stopped with SIGTERM by its own PID.
class BackendProcess {
public:
    BackendProcess() = default;
    ~BackendProcess();
    BackendProcess(const BackendProcess &) = delete;
    BackendProcess &operator=(const BackendProcess &) = delete;

    // Starts the process and waits for its "listening" lines. An empty seedFile means the
    // built-in demo seed.
    bool start(const TestPki &pki, const QString &dataDir, const QString &seedFile, QString *error,
               const QStringList &extraArguments = {});
    // Sends SIGTERM and waits; returns the exit code, or -1 when it did not exit normally.
    int stop();

    quint16 httpsPort() const { return m_httpsPort; }
    quint16 scenarioPort() const { return m_scenarioPort; }
    QString errorOutput();
    QProcess &process() { return m_process; }

    static QString binary();
    static QString testSeed();

private:
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    quint16 m_httpsPort = 0;
    quint16 m_scenarioPort = 0;
};
