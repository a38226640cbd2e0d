#pragma once

#include <QProcess>

#include <csignal>

// Stops a process started for the benchmark by its own PID: SIGTERM, then SIGKILL after the
// grace time.
inline void stopByPid(QProcess &process, int graceMs) {
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(graceMs)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(2000);
    }
}
