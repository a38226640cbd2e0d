// How soon the client sees that the VPN host is gone, and how soon it sees the host's true state
// once the host is back: the host is killed (SIGKILL, as a crash) and started again on its socket,
// with the tunnel controller following it as the client does.

#include "benchRow.h"
#include "components/clientRoot.h"
#include "spinUntil.h"
#include "testSupport.h"
#include "tunnel/tunnelController.h"
#include "vpnHostProcess.h"

#include <QElapsedTimer>
#include <QGuiApplication>

using namespace TestSupport;

namespace {

constexpr int kRounds = 7;
constexpr int kLimitMs = 10000;

void printRow(const QString &figure, const QList<double> &times, bool allArrived) {
    const double middle = benchRow::median(times);
    benchRow::print(figure, QStringLiteral("-"), benchRow::number(middle, "ms"), QStringLiteral("-"),
                    QStringLiteral("<= 2000 ms"), allArrived && middle <= 2000.0, benchRow::spread(times));
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    VpnHostProcess host;
    if (!host.start()) {
        std::fprintf(stderr, "hostPresence: the host did not start\n");
        return 1;
    }
    ClientSettings settings = freshSettings(uniqueScope(QStringLiteral("bench-presence")), 1.0);
    settings.hostSocketPath = host.socketPath();
    startProcess(settings);
    TunnelController &tunnel = ClientRoot::tunnel();
    run(tunnel.beginSession());
    using State = TunnelController::State;
    auto waitFor = [&](State wanted) {
        return spinUntil(
            &tunnel, &TunnelController::changed, [&] { return tunnel.state() == wanted; }, kLimitMs);
    };

    QList<double> gone;
    QList<double> back;
    bool allArrived = waitFor(State::Disconnected);
    for (int round = 0; round < kRounds && allArrived; ++round) {
        QElapsedTimer clock;
        clock.start();
        host.kill();
        allArrived = waitFor(State::HostAbsent);
        gone << double(clock.nsecsElapsed()) / 1e6;

        clock.restart();
        allArrived = allArrived && host.start() && waitFor(State::Disconnected);
        back << double(clock.nsecsElapsed()) / 1e6;
    }
    printRow(QStringLiteral("host killed to \"VPN service not running\""), gone, allArrived);
    // Includes the host's own start-up, which the user waits for too.
    printRow(QStringLiteral("host restarted to its true state"), back, allArrived);
    stopProcess();
    return allArrived ? 0 : 1;
}
