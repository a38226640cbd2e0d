// Encoding and decoding an event as the host sends it: a map of texts in a success envelope.

#include "methodCodec.h"
#include "orderedMap.h"

#include <benchmark/benchmark.h>

namespace {

// The hour, minute and second are texts, not numbers, so both benchmarks exercise the codec on
// strings alone.
channel::OrderedMap durationEvent() {
    return {{QStringLiteral("type"), QStringLiteral("duration")},
            {QStringLiteral("hour"), QStringLiteral("1")},
            {QStringLiteral("minute"), QStringLiteral("23")},
            {QStringLiteral("second"), QStringLiteral("45")}};
}

void BM_EncodeEventMap(benchmark::State &state) {
    // Built once outside the loop, so the timing covers wrapping the event in an envelope and
    // encoding it, not building the map.
    const QVariant event = QVariant::fromValue(durationEvent());
    for (auto _ : state) {
        auto payload = channel::encodeEnvelope(channel::Envelope::success(event));
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_EncodeEventMap);

void BM_DecodeEventMap(benchmark::State &state) {
    const QByteArray payload =
        channel::encodeEnvelope(channel::Envelope::success(QVariant::fromValue(durationEvent()))).value();
    for (auto _ : state) {
        auto envelope = channel::decodeEnvelope(payload);
        const auto map = channel::asOrderedMap(envelope.value().result);
        // Looking up a key uses the decoded map, so the compiler can't drop the work; the time
        // therefore includes the conversion to an ordered map and one lookup.
        benchmark::DoNotOptimize(map->value(QStringLiteral("second")));
    }
    // Total bytes over all iterations, from which the library reports throughput beside the time
    // per call.
    state.SetBytesProcessed(state.iterations() * payload.size());
}
BENCHMARK(BM_DecodeEventMap);

} // namespace

BENCHMARK_MAIN();
