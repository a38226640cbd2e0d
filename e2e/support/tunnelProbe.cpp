/*
 * Runs two perl one-liners at the ends of the tunnel: a listener kept as a child process for the
 * object's lifetime, and a short-lived sender for each line. start() has to succeed before send()
 * can expect a reply, since it returns true only once the listener has printed its ready mark.
 * Both scripts take the address and port from the same constants.
 */
#include "tunnelProbe.h"

#include "e2eLimits.h"
#include "openvpnLab.h"

#include <QDeadlineTimer>

#include <csignal>

namespace {
// perl is part of every Debian system; its sockets are enough for a line echo. The service
// answers each connection's first line and closes it.
QString serviceScript() {
    // `$| = 1` turns off output buffering: into a pipe perl would hold "ready" back, and start()
    // would run into its limit.
    return QStringLiteral(
               "use IO::Socket::INET; $| = 1; my $s = IO::Socket::INET->new(LocalAddr => '%1', "
               "LocalPort => %2, Listen => 5, ReuseAddr => 1) or die \"listen: $!\\n\"; print \"ready\\n\"; "
               "while (my $c = $s->accept) { my $l = <$c>; print $c \"tunnel-echo: $l\" if defined $l; "
               "close $c }")
        .arg(QString::fromLatin1(OpenvpnLab::kServerTunnelAddress))
        .arg(TunnelProbe::kPort);
}

// The line travels as $ARGV[0], so its quotes or dollar signs never become perl code.
QString senderScript() {
    return QStringLiteral(
               "use IO::Socket::INET; $| = 1; my $c = IO::Socket::INET->new(PeerAddr => '%1', "
               "PeerPort => %2, Timeout => 10); if (!$c) { print \"connect failed: $!\\n\"; exit 2 } "
               "print $c \"$ARGV[0]\\n\"; my $r = <$c>; print defined $r ? \"reply: $r\" : \"no reply\\n\"")
        .arg(QString::fromLatin1(OpenvpnLab::kServerTunnelAddress))
        .arg(TunnelProbe::kPort);
}
} // namespace

TunnelProbe::~TunnelProbe() {
    // With no process the id is 0, and kill(0) would signal the test's whole process group.
    if (m_service.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_service.processId()), SIGTERM);
        m_service.waitForFinished(E2eLimits::kStopLimitMs);
    }
}

bool TunnelProbe::start(QString *error) {
    // Merged, so that perl's "listen: ..." message on stderr ends up in the error text.
    m_service.setProcessChannelMode(QProcess::MergedChannels);
    m_service.start(QStringLiteral("ip"),
                    {"netns", "exec", m_lab.serverNamespace(), "perl", "-e", serviceScript()});
    QByteArray output;
    const QDeadlineTimer deadline(E2eLimits::kStartLimitMs);
    while (!output.contains("ready\n")) {
        if (deadline.hasExpired() || m_service.state() == QProcess::NotRunning) {
            output += m_service.readAll();
            *error = QStringLiteral("the echo service did not start: %1").arg(QString::fromUtf8(output));
            return false;
        }
        // Short waits let the loop notice an exited process or the deadline.
        m_service.waitForReadyRead(100);
        output += m_service.readAll();
    }
    return true;
}

QString TunnelProbe::send(const QString &line) {
    QString output;
    const int exitCode =
        // The system's reason in English whatever the test's locale, for the caller to compare.
        m_lab.runInClient({"env", "LC_ALL=C", "perl", "-e", senderScript(), line}, E2eLimits::kAnswerLimitMs,
                          &output);
    // A failed connect exits with 2 and passes through here, its reason already in the output.
    if (exitCode < 0) {
        return QStringLiteral("the sender did not finish: %1").arg(output);
    }
    return output.trimmed();
}
