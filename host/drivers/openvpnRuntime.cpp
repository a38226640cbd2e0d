/*
 * Looks after what one openvpn run leaves on the system: its directory, its private files, its
 * process and its network device. prepareDirectory has to succeed before writePrivateFile, which
 * creates no directories. cleanUpPreviousRun reads the PID file, stops the process and only then
 * removes the files and the device, because the PID file is the only way back to that process. The
 * same directory must be passed each time, since an old process is recognised by the config path
 * on its command line.
 */
#include "openvpnRuntime.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace openvpnRuntime {

namespace {

// Reads errno, so it must be called before any other system call can change it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The PID file names an openvpn started with this directory's config; anything else
// (a reused PID) is left alone.
bool isOurOpenvpn(pid_t pid, const QString &directory) {
    // Compares whole arguments, not parts of them, so the path must be spelled exactly as it was
    // when openvpn was started. An unreadable command line gives an empty list and so counts as
    // not ours.
    return commandLine(pid).contains(QDir(directory).filePath(kConfigFile).toLocal8Bit());
}

} // namespace

// A zombie has already stopped; it only waits for its parent to collect it.
bool isAlive(pid_t pid) {
    // Signal 0 is not delivered; it only tests whether the process can be signalled.
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(4096);
    // The name in parentheses may itself hold spaces or a closing parenthesis, so the last one is
    // sought. In "42 (a) b) Z 1" the state letter Z stands two places after it.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName < 0 || line.mid(afterName + 2, 1) != "Z";
}

QList<QByteArray> commandLine(pid_t pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    // Each argument ends with a zero byte, so the split leaves an empty piece at the end, which is
    // removed.
    QList<QByteArray> arguments = cmdline.read(64 * 1024).split('\0');
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    return arguments;
}

void stopProcess(pid_t pid, int timeoutMs) {
    ::kill(pid, SIGTERM);
    QElapsedTimer clock;
    clock.start();
    // Polls every 20 ms so that a quick exit is noticed early. SIGKILL follows only when the time
    // is up, and its effect is not waited for.
    while (isAlive(pid) && clock.elapsed() < timeoutMs)
        QThread::msleep(20);
    if (isAlive(pid))
        ::kill(pid, SIGKILL);
}

bool prepareDirectory(const QString &directory, QString *error) {
    const QByteArray path = QFile::encodeName(directory);
    // Only the parents are made by mkpath. The directory itself is made by mkdir, so that it is
    // private from the start.
    QDir().mkpath(QFileInfo(directory).absolutePath());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(directory, systemError());
        return false;
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the directory's place is refused even
    // when it points to a directory.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        *error = QStringLiteral("%1 is not a directory of the host's user").arg(directory);
        return false;
    }
    // A directory that already existed may have had wider permissions.
    if (::chmod(path.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot restrict %1: %2").arg(directory, systemError());
        return false;
    }
    return true;
}

bool writePrivateFile(const QString &path, const QByteArray &contents, QString *error) {
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    // O_EXCL insists on a new file, which is why the old one is unlinked first; an existing file
    // would have kept its own mode and owner.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, systemError());
        return false;
    }
    qsizetype done = 0;
    // write may take only part of the data, so the loop goes on from where it stopped, and a call
    // interrupted by a signal is repeated.
    while (done < contents.size()) {
        const ssize_t written = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, systemError());
            ::close(fd);
            return false;
        }
        done += written;
    }
    return ::close(fd) == 0;
}

QString cleanUpPreviousRun(const QString &directory, const QString &device, int stopTimeoutMs) {
    QStringList done;
    QFile pidFile(QDir(directory).filePath(kPidFile));
    if (pidFile.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const pid_t pid = pid_t(pidFile.read(32).trimmed().toInt(&ok));
        // kill takes 0 as the caller's own process group and -1 as every process it may signal,
        // and 1 is init, so only larger numbers get as far as isAlive.
        if (ok && pid > 1 && isAlive(pid) && isOurOpenvpn(pid, directory)) {
            stopProcess(pid, stopTimeoutMs);
            done << QStringLiteral("stopped openvpn %1 left by a previous run").arg(pid);
        }
    }
    for (const QString &file : {kConfigFile, kManagementSocket, kPidFile}) {
        // remove fails for a file that is not there, so the summary names only what was really
        // removed, and is empty after a tidy exit.
        if (QFile::remove(QDir(directory).filePath(file)))
            done << QStringLiteral("removed %1").arg(file);
    }
    if (QFileInfo::exists(QStringLiteral("/sys/class/net/%1").arg(device))) {
        deleteDevice(device);
        done << QStringLiteral("deleted device %1").arg(device);
    }
    return done.join(QStringLiteral(", "));
}

void removeRunFiles(const QString &directory) {
    for (const QString &file : {kConfigFile, kManagementSocket, kPidFile})
        QFile::remove(QDir(directory).filePath(file));
}

void deleteDevice(const QString &device) {
    if (!QFileInfo::exists(QStringLiteral("/sys/class/net/%1").arg(device)))
        return;
    QProcess ip;
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("link"), QStringLiteral("delete"), QStringLiteral("dev"), device});
    // Blocks the caller for at most three seconds.
    ip.waitForFinished(3000);
}

} // namespace openvpnRuntime
