#pragma once

#include <QProcess>

// Ends a process a test started, through its own PID only: SIGTERM, then SIGKILL when it has not
// ended within the limit. Returns its exit code, or -1 when it did not end by itself with a
// normal exit (a crash, a signal, or the SIGKILL). A process that is not running gives the code
// of its last run.
int stopByPid(QProcess &process, int limitMs);

// Ends it at once (SIGKILL to its PID), as a crash would, and waits until it is gone.
void killByPid(QProcess &process);

// The exit code of a process that has ended, or -1 when it did not end normally.
int exitCodeOf(const QProcess &process);
