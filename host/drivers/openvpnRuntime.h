#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// The files of the openvpn driver live in one directory that only the host's user can
// enter: the rebuilt config, the management socket and the PID of the openvpn it started.
namespace openvpnRuntime {

inline const QString kConfigFile = QStringLiteral("client.conf");
inline const QString kManagementSocket = QStringLiteral("mgmt.sock");
inline const QString kPidFile = QStringLiteral("openvpn.pid");

// Creates the directory mode 0700, or checks that an existing one is a real directory of
// the host's user and makes it 0700.
bool prepareDirectory(const QString &directory, QString *error);

// Writes a new file, mode 0600, refusing to follow or reuse whatever is at the path.
bool writePrivateFile(const QString &path, const QByteArray &contents, QString *error);

// What a previous host run left behind (after a crash): stops the openvpn it had started,
// removes its files and the tun device. Returns a line for the log, empty when all was clean.
QString cleanUpPreviousRun(const QString &directory, const QString &device, int stopTimeoutMs);

// Removes the run files of one connection.
void removeRunFiles(const QString &directory);

// Whether the process runs (a zombie does not).
bool isAlive(pid_t pid);
// Its arguments as /proc has them, the program first; empty when it cannot be read.
QList<QByteArray> commandLine(pid_t pid);
// SIGTERM, then SIGKILL when it has not stopped within the time.
void stopProcess(pid_t pid, int timeoutMs);

// Deletes the tun device when it still exists.
void deleteDevice(const QString &device);

} // namespace openvpnRuntime
