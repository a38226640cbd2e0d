/*
 * Measures one bulk transfer with two Perl one-liners, a sink in the server namespace and a sender
 * in the client namespace. The sink must report that it listens before the sender starts. Each
 * then prints one labelled number, bytes from the sink and seconds from the sender, and these are
 * parsed into the result.
 */
#include "tunnelTransfer.h"

#include "openvpnLab.h"
#include "stopByPid.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kSinkPort = 5002;
// On top of the transfer time: connecting, and draining what the socket buffers still hold.
constexpr int kSlackMs = 20000;

QString sinkScript() {
    // Output is unbuffered, so "ready" gets through the pipe at once. The sink takes one
    // connection and counts until the sender's end of stream.
    return QStringLiteral(
               "use IO::Socket::INET; my $s = IO::Socket::INET->new(LocalAddr => '%1', LocalPort => %2, "
               "Listen => 1, ReuseAddr => 1) or die $!; $| = 1; print \"ready\\n\"; my $c = $s->accept or "
               "die; "
               "my $n = 0; while (my $got = sysread($c, my $b, 262144)) { $n += $got } close $c; "
               "print \"received $n\\n\";")
        .arg(QString::fromLatin1(OpenvpnLab::kServerTunnelAddress))
        .arg(kSinkPort);
}

QString senderScript(int seconds) {
    // After the last write the sender closes only its sending half and reads until the sink
    // closes, so the elapsed time includes the drain.
    return QStringLiteral(
               "use IO::Socket::INET; use Time::HiRes qw(time); my $c = IO::Socket::INET->new(PeerAddr => "
               "'%1', PeerPort => %2, Timeout => 5) or die $!; my $chunk = 'x' x 65536; my $start = time; "
               "while (time - $start < %3) { defined(syswrite($c, $chunk)) or die \"write: $!\" } "
               "shutdown($c, 1); 1 while sysread($c, my $b, 4096); printf \"elapsed %.6f\\n\", time - "
               "$start;")
        .arg(QString::fromLatin1(OpenvpnLab::kServerTunnelAddress))
        .arg(kSinkPort)
        .arg(seconds);
}

// The number after "label " in the output, or -1.
double valueAfter(const QString &output, const QString &label) {
    // The label and number must fill a whole line, so "received 1048576" gives 1048576 even among
    // other messages.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^%1 ([0-9.]+)$").arg(label), QRegularExpression::MultilineOption)
            .match(output);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

} // namespace

TransferResult transferThroughTunnel(const OpenvpnLab &lab, int seconds) {
    TransferResult result;
    QProcess sink;
    sink.setProcessChannelMode(QProcess::MergedChannels);
    sink.start(QStringLiteral("ip"), {"netns", "exec", lab.serverNamespace(), "perl", "-e", sinkScript()});
    QByteArray sinkOutput;
    // At most 50 waits of 100 ms, about 5 seconds; a sink that exits ends them early.
    for (int i = 0; i < 50 && !sinkOutput.contains("ready") && sink.state() != QProcess::NotRunning; ++i) {
        sink.waitForReadyRead(100);
        sinkOutput += sink.readAll();
    }
    if (!sinkOutput.contains("ready")) {
        stopByPid(sink, 2000);
        result.error = QStringLiteral("the sink did not start: %1").arg(QString::fromLocal8Bit(sinkOutput));
        return result;
    }

    QString senderOutput;
    const int sent =
        lab.runInClient({"perl", "-e", senderScript(seconds)}, seconds * 1000 + kSlackMs, &senderOutput);
    // After a failed sender the sink may still be waiting for a connection, so it is stopped
    // without the wait.
    if (sent == 0)
        sink.waitForFinished(5000);
    stopByPid(sink, 2000);
    sinkOutput += sink.readAll();

    result.seconds = valueAfter(senderOutput, QStringLiteral("elapsed"));
    result.bytesReceived = qint64(valueAfter(QString::fromLocal8Bit(sinkOutput), QStringLiteral("received")));
    // A missing line yields -1, which these checks catch too.
    if (sent != 0 || result.seconds <= 0 || result.bytesReceived < 0)
        result.error = QStringLiteral("the transfer failed: %1 %2")
                           .arg(senderOutput.trimmed(), QString::fromLocal8Bit(sinkOutput).trimmed());
    return result;
}
