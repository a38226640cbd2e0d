// Host events as the tunnel controller takes them, without rendering: the event payloads the
// host sends while a tunnel is up (three "flow" and one "duration" a second), decoded and applied,
// next to decoding them alone.

#include "gbenchRows.h"
#include "hostEvents.h"
#include "methodCodec.h"
#include "tunnelControllerTestAccess.h"

#include <QGuiApplication>

namespace {

// One second of a connected tunnel, as payloads on the event channel.
QList<QByteArray> oneSecondOfEvents(qint64 second) {
    QList<QByteArray> payloads;
    for (quint64 third = 0; third < 3; ++third) {
        const channel::OrderedMap flow = hostEvents::flow(8000 + third * 13, 60000 + third * 977);
        payloads << channel::encodeEnvelope(channel::Envelope::success(QVariant::fromValue(flow))).value();
    }
    const channel::OrderedMap duration = hostEvents::duration(second);
    payloads << channel::encodeEnvelope(channel::Envelope::success(QVariant::fromValue(duration))).value();
    return payloads;
}

const QList<QByteArray> &events() {
    static const QList<QByteArray> payloads = [] {
        QList<QByteArray> all;
        for (qint64 second = 3595; second < 3605; ++second)
            all << oneSecondOfEvents(second);
        return all;
    }();
    return payloads;
}

void BM_DecodeEvents(benchmark::State &state) {
    const QList<QByteArray> &payloads = events();
    for (auto _ : state) {
        for (const QByteArray &payload : payloads) {
            auto envelope = channel::decodeEnvelope(payload);
            benchmark::DoNotOptimize(envelope.value().result);
        }
    }
    state.SetItemsProcessed(state.iterations() * payloads.size());
}
BENCHMARK(BM_DecodeEvents);

void BM_DecodeAndApplyEvents(benchmark::State &state) {
    const QList<QByteArray> &payloads = events();
    TunnelController tunnel; // never listening: no host, no backend
    TunnelControllerTestAccess::statusChange(
        tunnel, TunnelControllerTestAccess::statusEvent(QStringLiteral("connected")));
    int redraws = 0;
    QObject::connect(&tunnel, &TunnelController::flowChanged, [&redraws] { ++redraws; });
    QObject::connect(&tunnel, &TunnelController::timeChanged, [&redraws] { ++redraws; });
    for (auto _ : state) {
        for (const QByteArray &payload : payloads)
            TunnelControllerTestAccess::dispatch(tunnel, channel::decodeEnvelope(payload).value().result);
    }
    benchmark::DoNotOptimize(redraws);
    state.SetItemsProcessed(state.iterations() * payloads.size());
}
BENCHMARK(BM_DecodeAndApplyEvents);

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    benchRow::CollectingReporter reporter;
    benchRow::runInterleaved(reporter, argc, argv, 7);
    // Per iteration: one pass over the whole list of events.
    const double count = double(events().size());
    QList<double> decode, apply;
    for (double ns : reporter.times("BM_DecodeEvents"))
        decode << ns / count;
    for (double ns : reporter.times("BM_DecodeAndApplyEvents"))
        apply << ns / count;
    benchRow::ratioRow(QStringLiteral("host events decoded and applied (per event)"), decode, apply, "ns",
                       2.0);
    // The rate in CPU time: on a shared machine the wall clock also counts other processes' turns.
    QList<double> rates;
    for (double ns : reporter.cpuTimes("BM_DecodeAndApplyEvents"))
        rates << 1e9 * count / ns;
    const double perSecond = benchRow::median(rates);
    benchRow::print(QStringLiteral("host events applied per CPU second"), QStringLiteral("-"),
                    QStringLiteral("%1 /s").arg(perSecond, 0, 'f', 0), QStringLiteral("-"),
                    QStringLiteral(">= 100000 /s"), perSecond >= 100000, benchRow::spread(rates));
    return 0;
}
