/*
 * Guards the socket's path around the host's listen: the directory is created or checked first,
 * then a leftover socket is removed, and once the host listens the new socket gets its group and
 * mode. Each step stops at its first failure with the reason in error. A directory that already
 * exists is only checked; its group and mode stay as they are.
 */
#include "socketFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so call it right after the system call that failed.
QString systemError(const QString &what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool prepareSocketDirectory(const QString &socketPath, std::optional<gid_t> group, QString *error) {
    const QString directory = QFileInfo(socketPath).absolutePath();
    const QByteArray native = QFile::encodeName(directory);
    struct stat info {};
    // lstat does not follow a symbolic link in the last component, so a link in the directory's
    // place is refused below as not a directory.
    if (lstat(native.constData(), &info) != 0) {
        if (errno != ENOENT) {
            *error = systemError(directory);
            return false;
        }
        const QString parent = QFileInfo(directory).absolutePath();
        if (!QDir().mkpath(parent)) {
            *error = QStringLiteral("cannot create %1").arg(parent);
            return false;
        }
        // Made with mkdir, not mkpath, so that it starts out closed to everyone else.
        if (mkdir(native.constData(), 0700) != 0) {
            *error = systemError(directory);
            return false;
        }
        // The group is set before the mode opens, so the group the directory was created with
        // never gets in. uid_t(-1) keeps the owner.
        if (group &&
            (chown(native.constData(), uid_t(-1), *group) != 0 || chmod(native.constData(), 0750) != 0)) {
            *error = systemError(directory);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("%1 is not a directory").arg(directory);
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
        *error = QStringLiteral("%1 belongs to another user (uid %2)").arg(directory).arg(info.st_uid);
        return false;
    }
    // Whoever may write the directory can replace the socket in it. For example, 0775 has the
    // group's write bit 0020 and is refused, while 0755 passes.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = QStringLiteral("%1 is writable by group or others; make it 0755 or tighter").arg(directory);
        return false;
    }
    return true;
}

bool clearStaleSocket(const QString &socketPath, QString *error) {
    const QByteArray native = QFile::encodeName(socketPath);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        *error = systemError(socketPath);
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        *error = QStringLiteral("%1 exists and is not a socket; not touching it").arg(socketPath);
        return false;
    }
    // A socket file outlives its process, so only connecting shows whether a host is behind it. A
    // dead one must go, because binding to an existing path fails.
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (probe.waitForConnected(1000)) {
        *error = QStringLiteral("another host is already listening on %1").arg(socketPath);
        return false;
    }
    if (unlink(native.constData()) != 0) {
        *error = systemError(socketPath);
        return false;
    }
    return true;
}

bool restrictSocketFile(const QString &socketPath, std::optional<gid_t> group, QString *error) {
    const QByteArray native = QFile::encodeName(socketPath);
    if (group && chown(native.constData(), uid_t(-1), *group) != 0) {
        *error = systemError(socketPath);
        return false;
    }
    // Connecting takes write permission on the socket, hence 0660 for the group and not 0640.
    if (chmod(native.constData(), group ? 0660 : 0600) != 0) {
        *error = systemError(socketPath);
        return false;
    }
    return true;
}
