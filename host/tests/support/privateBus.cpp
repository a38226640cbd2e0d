/*
 * Runs a dbus-daemon of its own on a socket in a temporary folder, for use in place of the real
 * system bus. start writes the config, launches the daemon and waits for the address it prints;
 * the destructor stops it.
 */
#include "privateBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 10000;

// The policy lets any user own any name and send to any other, so services need no policy files of
// their own.
QByteArray busConfig(const QString &socketPath) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path=" +
           socketPath.toUtf8() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

} // namespace

PrivateBus::~PrivateBus() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_daemon.processId()), SIGTERM);
    // SIGKILL follows only if SIGTERM has not worked within five seconds; the second wait reaps
    // the process.
    if (!m_daemon.waitForFinished(5000)) {
        ::kill(pid_t(m_daemon.processId()), SIGKILL);
        m_daemon.waitForFinished(5000);
    }
}

bool PrivateBus::start(QString *error) {
    if (!m_dir.isValid()) {
        *error = QStringLiteral("cannot make a folder for the bus");
        return false;
    }
    const QString config = QDir(m_dir.path()).filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(busConfig(QDir(m_dir.path()).filePath("bus"))) < 0) {
        *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // The config must be flushed before the daemon reads it.
    file.close();
    // With --nofork the daemon stays the direct child, so processId is the PID the destructor has
    // to signal.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    // The address may arrive in pieces, so the loop waits for its newline, not just for output.
    while (!output.contains('\n') && clock.elapsed() < kStartTimeoutMs &&
           m_daemon.state() != QProcess::NotRunning) {
        m_daemon.waitForReadyRead(100);
        output += m_daemon.readAllStandardOutput();
    }
    if (!output.contains('\n')) {
        *error = QStringLiteral("dbus-daemon did not start: %1")
                     .arg(QString::fromLocal8Bit(m_daemon.readAllStandardError()));
        return false;
    }
    // Set only on success, once the whole line is there.
    m_address = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    return true;
}
