// The connect button, from the press to "connect" arriving at the host, through the connect
// screen's real state against the real dev backend over HTTPS and the real host process; next to
// the two backend round trips a press makes (the connection count and the server list) alone.
// "connecting" is the host's answer to "connect", so its arrival at the state bounds the arrival
// at the host from above.

#include "Screens/Connect/index.h"
#include "Screens/Connect/vpn/VpnChannel.h"
#include "components/api.h"
#include "components/clientRoot.h"
#include "devBackend.h"
#include "gbenchRows.h"
#include "model/Info.h"
#include "spinUntil.h"
#include "testSupport.h"
#include "tunnelControllerTestAccess.h"
#include "vpnHostProcess.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>

#include <chrono>

using namespace TestSupport;

namespace {

constexpr int kPresses = 8;

void BM_BackendRoundTrips(benchmark::State &state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const ApiResult count = run(Api::getConnectCount());
        const bool listed = run(InfoModel::getAndUpdateServerList());
        const qint64 elapsed = clock.nsecsElapsed();
        if (!count || !listed) {
            state.SkipWithError("a backend round trip failed");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
}
BENCHMARK(BM_BackendRoundTrips)->UseManualTime()->Iterations(kPresses);

void BM_ConnectPress(benchmark::State &state) {
    for (auto _ : state) {
        ConnectScreenState screen;
        TunnelController &tunnel = ClientRoot::tunnel();
        TunnelControllerTestAccess::startEventChannelListen(tunnel);
        // The click guard of the previous press is the controller's: it lifts before this one.
        spinUntil(
            &tunnel, &TunnelController::changed, [&] { return tunnel.canClick(); }, 5000);
        QElapsedTimer clock;
        clock.start();
        screen.pressButton();
        const bool arrived = spinUntil(
            &screen, &ConnectScreenState::changed,
            [&] { return screen.vpnStatus == FlutterVpnStatus::connecting; }, 10000);
        const qint64 elapsed = clock.nsecsElapsed();
        run(VpnChannel::disconnect());
        const bool down = spinUntil(
            &screen, &ConnectScreenState::changed,
            [&] { return screen.vpnStatus == FlutterVpnStatus::disconnected; }, 10000);
        if (!arrived || !down) {
            state.SkipWithError("the host did not report connecting and disconnected again");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
}
BENCHMARK(BM_ConnectPress)->UseManualTime()->Iterations(kPresses);

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    TestPki pki;
    DevBackend backend(pki);
    // The tunnel stays "connecting" until the press has been measured and it is taken down.
    VpnHostProcess host({QStringLiteral("--sim-connect-delay"), QStringLiteral("60000"),
                         QStringLiteral("--sim-disconnect-delay"), QStringLiteral("0")});
    if (!pki.ok() || !backend.start() || !host.start()) {
        std::fprintf(stderr, "connectPress: the dev backend or the host did not start\n");
        return 1;
    }
    ClientSettings settings = backend.clientSettings(uniqueScope(QStringLiteral("bench-connect")), 1.0);
    settings.hostSocketPath = host.socketPath();
    startProcess(settings);
    if (!signInDemoUser(QStringLiteral("bench"))) {
        std::fprintf(stderr, "connectPress: the sign-in was refused\n");
        return 1;
    }
    benchRow::CollectingReporter reporter;
    benchRow::runInterleaved(reporter, argc, argv, 5);
    const QList<double> floors = benchRow::dividedBy(reporter.times("BM_BackendRoundTrips"), 1e6);
    const QList<double> presses = benchRow::dividedBy(reporter.times("BM_ConnectPress"), 1e6);
    const double extra = benchRow::median(presses) - benchRow::median(floors);
    benchRow::print(QStringLiteral("connect press to \"connect\" at the host"),
                    benchRow::number(benchRow::median(floors), "ms") + QLatin1Char(' ') +
                        benchRow::spread(floors),
                    benchRow::number(benchRow::median(presses), "ms"),
                    QStringLiteral("+%1 ms").arg(extra, 0, 'f', 2), QStringLiteral("<= floor + 10 ms"),
                    !floors.isEmpty() && !presses.isEmpty() && extra <= 10.0, benchRow::spread(presses));
    stopProcess();
    return 0;
}
