#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

// The host's DNS forwarders (dnsmasq run as nobody with no configuration file) in this network
// namespace: the lab's own DNS servers run as root and in the server's namespace, and other
// runs' hosts in namespaces of their own.
inline QList<int> forwarderProcesses(const QString &networkNamespace) {
    struct stat wanted {};
    if (::stat(QFile::encodeName(QStringLiteral("/run/netns/") + networkNamespace).constData(), &wanted) != 0)
        return {};
    QList<int> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const int pid = entry.toInt(&isNumber);
        if (!isNumber)
            continue;
        struct stat in {};
        if (::stat(QFile::encodeName(QStringLiteral("/proc/%1/ns/net").arg(pid)).constData(), &in) != 0 ||
            in.st_ino != wanted.st_ino || in.st_dev != wanted.st_dev)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.read(64 * 1024).split('\0');
        if (!arguments.isEmpty() && arguments.constFirst().endsWith("dnsmasq") &&
            arguments.contains("--conf-file=/dev/null") && arguments.contains("--user=nobody"))
            pids << pid;
    }
    return pids;
}

// A test that failed half-way may leave a forwarder its host no longer stops (one killed on
// purpose, say): it goes by its PID, so it cannot outlive the lab's namespace.
inline void stopLeftForwarders(const QList<int> &pids) {
    for (const int pid : pids)
        ::kill(pid, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    for (const int pid : pids) {
        while (::kill(pid, 0) == 0 && clock.elapsed() < 5000)
            QThread::msleep(20);
    }
}
