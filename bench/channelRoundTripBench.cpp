// One getVpnStatus round trip over the host socket, timed call by call, next to the floor: a raw
// Unix socket ping-pong of the very same request and reply bytes with a forked echo (the host is
// another process too, so both cross the same process boundary). The floor and the figure take
// turns in a few rounds, so both see the same machine; each row gives the median over the rounds
// of one percentile and its spread over them.
//
// Nothing is pinned to a core, as a user's client and host are not. Pinning the three processes to
// one core would steady a ratio of figure to floor; these targets are a margin over the floor and a
// bound on the slow calls instead, measured with the processes placed as the user's machine places
// them (on a virtual machine, a wake-up across cores is then most of the floor's time).

#include "VpnChannel.h"
#include "benchRow.h"
#include "channelNames.h"
#include "echoPeer.h"
#include "frame.h"
#include "methodCodec.h"
#include "percentile.h"
#include "vpnHostProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

constexpr int kRounds = 5;
constexpr int kWarmUpCalls = 2000;
constexpr int kTimedCalls = 20000;
constexpr double kMedianOverFloorUs = 100;
constexpr double kSlowCallLimitUs = 1000;

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

QByteArray requestBytes() {
    const QByteArray call = channel::encodeMethodCall(QStringLiteral("getVpnStatus"), {}).value();
    return channel::encodeFrame(channel::Frame::message(1, channel::names::kMethodChannel, call)).value();
}

QByteArray replyBytes() {
    const QByteArray reply =
        channel::encodeEnvelope(channel::Envelope::success(QStringLiteral("disconnected"))).value();
    return channel::encodeFrame(channel::Frame::reply(1, reply)).value();
}

// Each call's time in microseconds; empty when the echo stopped answering.
QList<double> timeFloor(EchoPeer &echo, int calls) {
    QList<double> times;
    times.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const Clock::time_point start = Clock::now();
        if (!echo.roundTrip())
            return {};
        times << microsecondsSince(start);
    }
    return times;
}

// VpnChannel::getVpnStatus awaited by a coroutine on the running event loop, as the connect screen
// awaits it; each call's time in microseconds, or why a call failed.
struct StatusTimes {
    QList<double> times;
    std::optional<QString> failure;
};

QCoro::Task<> timeStatusCalls(int calls, StatusTimes &result) {
    result.times.reserve(calls);
    try {
        for (int i = 0; i < calls; ++i) {
            const Clock::time_point start = Clock::now();
            QCoro::Task<FlutterVpnStatus> status = VpnChannel::getVpnStatus();
            co_await status;
            result.times << microsecondsSince(start);
        }
    } catch (const std::exception &error) {
        result.failure = QString::fromUtf8(error.what());
    }
}

StatusTimes timeFigure(int calls) {
    StatusTimes result;
    QCoro::waitFor(timeStatusCalls(calls, result));
    return result;
}

// One percentile of each round, floor and figure.
struct Percentiles {
    QList<double> floor;
    QList<double> figure;
};

void printRow(const QString &figure, const Percentiles &rounds, const QString &target, bool pass) {
    const double floor = benchRow::median(rounds.floor);
    const double measured = benchRow::median(rounds.figure);
    const double over = measured - floor;
    benchRow::print(figure, benchRow::number(floor, "us") + QLatin1Char(' ') + benchRow::spread(rounds.floor),
                    benchRow::number(measured, "us"),
                    QStringLiteral("%1%2 us").arg(over >= 0 ? "+" : "").arg(over, 0, 'f', 2), target, pass,
                    benchRow::spread(rounds.figure));
}

} // namespace

int main(int argc, char **argv) {
    EchoPeer echo(requestBytes(), replyBytes()); // forked before the application starts threads
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    const QString socketPath = directory.filePath(QStringLiteral("run/vpnhost.sock"));
    VpnHostProcess host;
    if (!echo.isRunning() || !host.start(socketPath)) {
        std::fprintf(stderr, "channelRoundTrip: the echo or the host did not start: %s\n",
                     qPrintable(host.log()));
        return 1;
    }
    VpnChannel::configure(socketPath);

    const QString medianFigure = QStringLiteral("getVpnStatus round trip p50");
    const QString slowFigure = QStringLiteral("getVpnStatus round trip p99");
    const QString medianTarget = QStringLiteral("<= floor + %1 us").arg(kMedianOverFloorUs);
    const QString slowTarget = QStringLiteral("<= %1 ms").arg(kSlowCallLimitUs / 1000);
    std::optional<QString> failure;
    if (timeFloor(echo, kWarmUpCalls).isEmpty())
        failure = QStringLiteral("the echo stopped answering");
    else
        failure = timeFigure(kWarmUpCalls).failure;

    Percentiles medians;
    Percentiles slowest;
    for (int round = 0; round < kRounds && !failure; ++round) {
        // Each goes first in every other round.
        QList<double> floorTimes;
        StatusTimes figure;
        if (round % 2 == 0) {
            floorTimes = timeFloor(echo, kTimedCalls);
            figure = timeFigure(kTimedCalls);
        } else {
            figure = timeFigure(kTimedCalls);
            floorTimes = timeFloor(echo, kTimedCalls);
        }
        if (floorTimes.isEmpty())
            failure = QStringLiteral("the echo stopped answering");
        else if (figure.failure)
            failure = figure.failure;
        if (failure)
            break;
        medians.floor << benchRow::percentile(floorTimes, 0.5);
        medians.figure << benchRow::percentile(figure.times, 0.5);
        slowest.floor << benchRow::percentile(floorTimes, 0.99);
        slowest.figure << benchRow::percentile(figure.times, 0.99);
        std::fprintf(stderr,
                     "round %d: floor p50 %.2f us p99 %.2f us, getVpnStatus p50 %.2f us p99 %.2f us\n",
                     round + 1, medians.floor.last(), slowest.floor.last(), medians.figure.last(),
                     slowest.figure.last());
    }
    VpnChannel::configure(QString());

    if (failure) {
        std::fprintf(stderr, "channelRoundTrip: %s\n", qPrintable(*failure));
        benchRow::skipped(medianFigure, medianTarget, *failure);
        benchRow::skipped(slowFigure, slowTarget, *failure);
        host.stop();
        return 1;
    }
    printRow(medianFigure, medians, medianTarget,
             benchRow::median(medians.figure) <= benchRow::median(medians.floor) + kMedianOverFloorUs);
    printRow(slowFigure, slowest, slowTarget, benchRow::median(slowest.figure) <= kSlowCallLimitUs);
    return host.stop() == 0 ? 0 : 1;
}
