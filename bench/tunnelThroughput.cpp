// Tunnel throughput and connect time: openvpn started by hand in the lab's client namespace
// against the same openvpn driven by the host over its socket, both with the config the host
// rebuilds from the lab's profile. Needs root; run by hand, never by ctest.

#include "benchRow.h"
#include "drivers/openvpnProfile.h"
#include "drivers/openvpnRuntime.h"
#include "openvpnLab.h"
#include "rawChannelClient.h"
#include "stopByPid.h"
#include "tunnelTransfer.h"
#include "vpnHostProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTransferSeconds = 5;
constexpr int kConnectTimeoutMs = 30000;
constexpr int kMaxRounds = 15;
constexpr int kStopGraceMs = 10000;
// Not the host's device, so a tunnel left by one run cannot be mistaken for the other's.
const QString kHandDevice = QStringLiteral("ogbench0");

struct Measurement {
    // Stays -1 until the tunnel is up.
    qint64 connectMs = -1;
    TransferResult transfer;
};

QString rebuiltConfig(const OpenvpnLab &lab) {
    // The remote line is appended so that the run by hand goes to the same address
    // measureThroughHost passes as Server. A refused profile gives an empty string, which the
    // caller takes as the failure.
    const RebuiltProfile profile = rebuildOpenvpnProfile(lab.clientProfile());
    if (!profile.refusal.isEmpty())
        return {};
    return profile.config +
           QStringLiteral("remote %1\n").arg(QString::fromLatin1(OpenvpnLab::kServerAddress));
}

QByteArray readLog(const QString &path) {
    // An unreadable file reads as empty, so a caller that polls the log before it exists just
    // finds no marker yet and tries again.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host's own openvpn options, minus the management socket: the credentials come
// through a pipe on stdin instead, so they reach neither argv nor a file.
bool measureByHand(const OpenvpnLab &lab, const QString &directory, Measurement *result, QString *error) {
    const QString config = QDir(directory).filePath(QStringLiteral("by-hand.conf"));
    const QString rebuilt = rebuiltConfig(lab);
    if (rebuilt.isEmpty()) {
        *error = QStringLiteral("the lab's profile was refused");
        return false;
    }
    if (!openvpnRuntime::writePrivateFile(config, rebuilt.toUtf8(), error))
        return false;
    // Its log goes to a file: a pipe nobody drains during the transfer could stall it.
    const QString log = QDir(directory).filePath(QStringLiteral("by-hand.log"));
    // Standard error is merged into the log, so the marker search and the failure text below see
    // everything openvpn prints.
    QProcess openvpn;
    openvpn.setProcessChannelMode(QProcess::MergedChannels);
    openvpn.setStandardOutputFile(log);
    QElapsedTimer clock;
    clock.start();
    // ip netns exec replaces itself with the command, so the PID QProcess holds is openvpn's own
    // and stopByPid signals the right process. The device type is given explicitly because openvpn
    // cannot tell it from a name that does not begin with tun or tap.
    openvpn.start(QStringLiteral("ip"),
                  {"netns", "exec", lab.clientNamespace(), "openvpn", "--config", config, "--dev",
                   kHandDevice, "--dev-type", "tun", "--auth-user-pass", "/dev/stdin", "--auth-nocache",
                   "--auth-retry", "none", "--script-security", "1", "--allow-compression", "no"});
    if (!openvpn.waitForStarted(5000)) {
        *error = QStringLiteral("openvpn did not start");
        return false;
    }
    // openvpn reads the user name from the first line and the password from the second.
    openvpn.write(QByteArray(OpenvpnLab::kUsername) + '\n' + OpenvpnLab::kPassword + '\n');
    openvpn.closeWriteChannel();
    QByteArray output;
    // waitForFinished does three jobs: it lets QProcess write the credentials, paces the polling
    // at 20 ms, and ends the loop early when openvpn exits. The connect time is therefore only as
    // fine as this step.
    while (!output.contains("Initialization Sequence Completed") && clock.elapsed() < kConnectTimeoutMs &&
           !openvpn.waitForFinished(20))
        output = readLog(log);
    // The loop also ends on a timeout or an exit, so the marker alone decides whether the tunnel
    // came up. The tail of the log goes into the error, at most 2000 bytes.
    if (!output.contains("Initialization Sequence Completed")) {
        stopByPid(openvpn, kStopGraceMs);
        *error = QStringLiteral("openvpn by hand did not connect: %1")
                     .arg(QString::fromLocal8Bit(output.right(2000)));
        return false;
    }
    // Read before the transfer, or its seconds would count as connect time.
    result->connectMs = clock.elapsed();
    result->transfer = transferThroughTunnel(lab, kTransferSeconds);
    stopByPid(openvpn, kStopGraceMs);
    *error = result->transfer.error;
    return error->isEmpty();
}

// Returns false when the time runs out without an event of this status.
bool waitForStatus(RawChannelClient &client, const QString &status, int timeoutMs) {
    return client
        .waitForEvent([&](const channel::OrderedMap &event) { return isStatusEvent(event, status); },
                      timeoutMs)
        .has_value();
}

bool measureThroughHost(const OpenvpnLab &lab, const QString &directory, Measurement *result,
                        QString *error) {
    // The host runs in the client namespace, as the openvpn started by hand does, so both sides
    // send their traffic from the same place.
    VpnHostProcess host({"--driver", "openvpn", "--runtime-dir", QDir(directory).filePath("openvpn")},
                        {"ip", "netns", "exec", lab.clientNamespace()});
    if (!host.start(QDir(directory).filePath(QStringLiteral("run/vpnhost.sock")))) {
        *error = QStringLiteral("the host did not start: %1").arg(host.log());
        return false;
    }
    RawChannelClient client;
    // Listening comes before the connect call, so the status events it causes have a listener. The
    // first "disconnected" shows that events arrive and that no tunnel is up yet.
    if (!client.connectTo(QDir(directory).filePath(QStringLiteral("run/vpnhost.sock"))) ||
        !client.callEvents(QStringLiteral("listen")) || !waitForStatus(client, "disconnected", 2000)) {
        *error = QStringLiteral("cannot listen to the host");
        return false;
    }
    const QVariant argument = QVariant::fromValue(
        channel::OrderedMap{{QStringLiteral("Server"), QString::fromLatin1(OpenvpnLab::kServerAddress)},
                            {QStringLiteral("Username"), QString::fromLatin1(OpenvpnLab::kUsername)},
                            {QStringLiteral("Password"), QString::fromLatin1(OpenvpnLab::kPassword)},
                            {QStringLiteral("Security"), lab.clientProfile()}});
    QElapsedTimer clock;
    clock.start();
    // A successful reply does not stop the clock; the "connected" status does. The time thus
    // covers the call, the host's own work and openvpn's start.
    const auto reply = client.callMethod(QStringLiteral("connect"), argument);
    if (!reply || reply->kind != channel::Envelope::Kind::Success ||
        !waitForStatus(client, "connected", kConnectTimeoutMs)) {
        *error = QStringLiteral("the host did not connect: %1").arg(host.log().right(2000));
        return false;
    }
    result->connectMs = clock.elapsed();
    result->transfer = transferThroughTunnel(lab, kTransferSeconds);
    // The tunnel is taken down before the host is stopped, so the next measurement does not begin
    // beside it.
    client.callMethod(QStringLiteral("disconnect"));
    waitForStatus(client, "disconnected", 15000);
    // An unclean exit fails the measurement even after a good transfer, but an earlier transfer
    // error is kept, being the first cause.
    if (host.stop() != 0 && result->transfer.error.isEmpty())
        result->transfer.error =
            QStringLiteral("the host did not exit cleanly: %1").arg(host.log().right(2000));
    *error = result->transfer.error;
    return error->isEmpty();
}

// Megabits and megabytes are decimal: 625000000 bytes in 5 seconds print as 1000.0 Mbit/s and
// 625.0 MB.
void printRow(int round, const char *name, const Measurement &measurement) {
    std::printf("%-5d %-20s %10.1f %14.1f %8.2f %16lld\n", round, name,
                measurement.transfer.megabitsPerSecond(), double(measurement.transfer.bytesReceived) / 1e6,
                measurement.transfer.seconds, static_cast<long long>(measurement.connectMs));
}

} // namespace

// Exits with 2 for wrong arguments or a machine that cannot run the lab, and with 1 when the setup
// or a measurement fails. A ratio under the target changes the printed row, not the exit code.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Three rounds by default: the median is then one measured round.
    int rounds = 3;
    if (argc == 3 && qstrcmp(argv[1], "--rounds") == 0) {
        bool ok = false;
        rounds = QByteArray(argv[2]).toInt(&ok);
        if (!ok || rounds < 1 || rounds > kMaxRounds) {
            std::fprintf(stderr, "--rounds takes 1 to %d\n", kMaxRounds);
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
        return 2;
    }
    const QString unavailable = OpenvpnLab::unavailableReason();
    if (!unavailable.isEmpty()) {
        std::fprintf(stderr, "tunnelThroughput cannot run: %s\n", qPrintable(unavailable));
        return 2;
    }
    OpenvpnLab lab;
    QTemporaryDir directory;
    QString error;
    // An invalid directory skips the lab's setup, and the error text is then empty.
    if (!directory.isValid() || !lab.setUp(&error)) {
        std::fprintf(stderr, "the tunnel lab did not come up: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d-second transfers to %s through the tunnel, %d rounds\n\n", kTransferSeconds,
                OpenvpnLab::kServerTunnelAddress, rounds);
    std::printf("%-5s %-20s %10s %14s %8s %16s\n", "round", "openvpn", "Mbit/s", "MB received", "seconds",
                "to connected ms");
    QList<double> ratios, byHandRates, hostRates;
    for (int round = 1; round <= rounds; ++round) {
        Measurement byHand;
        Measurement throughHost;
        // Alternating the order keeps a warm-up or a busy moment from always favouring one side.
        const bool handFirst = round % 2 == 1;
        // The && stops at the first side that fails, so error holds that side's message and the
        // other side is not run after it.
        const bool measured = handFirst ? measureByHand(lab, directory.path(), &byHand, &error) &&
                                              measureThroughHost(lab, directory.path(), &throughHost, &error)
                                        : measureThroughHost(lab, directory.path(), &throughHost, &error) &&
                                              measureByHand(lab, directory.path(), &byHand, &error);
        if (!measured) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        printRow(round, "started by hand", byHand);
        printRow(round, "driven by the host", throughHost);
        // Each ratio pairs two runs of the same round, so a slowdown that spans the round weighs
        // on both. A host at 780 Mbit/s against 800 by hand gives 0.975, above the 0.95 target.
        ratios << throughHost.transfer.megabitsPerSecond() / byHand.transfer.megabitsPerSecond();
        byHandRates << byHand.transfer.megabitsPerSecond();
        hostRates << throughHost.transfer.megabitsPerSecond();
    }
    const double ratio = benchRow::median(ratios);
    benchRow::print(QStringLiteral("tunnel throughput, host-driven openvpn"),
                    benchRow::number(benchRow::median(byHandRates), "Mbit/s", 1) + QLatin1Char(' ') +
                        benchRow::spread(byHandRates),
                    benchRow::number(benchRow::median(hostRates), "Mbit/s", 1),
                    QStringLiteral("%1x").arg(ratio, 0, 'f', 3), QStringLiteral(">= 0.95x"), ratio >= 0.95,
                    benchRow::spread(ratios));
    // The line below relies on this order for its middle, lowest and highest values. With 3 rounds
    // it takes index 1; with 4 it takes index 2, the upper of the two middle ones.
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nthroughput ratio host / by hand, median of %d rounds: %.3f (range %.3f to %.3f)\n", rounds,
                ratios.at(ratios.size() / 2), ratios.constFirst(), ratios.constLast());
    std::printf("by hand: from start to \"Initialization Sequence Completed\"; host: from \"connect\" to "
                "\"connected\"\n");
    return 0;
}
