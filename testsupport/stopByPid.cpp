/*
 * Ends child processes by signals to their PID and reduces how they ended to one number.
 */
#include "stopByPid.h"

#include <csignal>

int exitCodeOf(const QProcess &process) {
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int stopByPid(QProcess &process, int limitMs) {
    if (process.state() == QProcess::NotRunning) {
        return exitCodeOf(process);
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (process.waitForFinished(limitMs)) {
        return exitCodeOf(process);
    }
    // From here the result is -1, even if the process ends by itself just before the signal.
    killByPid(process);
    return -1;
}

void killByPid(QProcess &process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
    process.waitForFinished(10000);
}
