#pragma once

// The libFuzzer entry point every target defines, and what the targets share: the input as Qt
// bytes, the check that turns a broken invariant into a crash the fuzzer (or the corpus replay)
// reports, and the cutting of a stream into pieces.

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fuzz {

inline QByteArrayView bytes(const std::uint8_t *data, std::size_t size) {
    return QByteArrayView(data, static_cast<qsizetype>(size));
}

inline QByteArray copy(const std::uint8_t *data, std::size_t size) {
    return bytes(data, size).toByteArray();
}

inline void check(bool holds, const char *invariant) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: invariant broken: %s\n", invariant);
        std::abort();
    }
}

// Cuts the input after its first byte into pieces of that byte's value (at least 1) and hands them
// to take() in order until it returns false, so that stream parsers meet every split point.
template <typename Take> void feedInPieces(const std::uint8_t *data, std::size_t size, Take take) {
    if (size == 0)
        return;
    const qsizetype piece = std::max<qsizetype>(1, data[0]);
    const QByteArrayView stream = bytes(data + 1, size - 1);
    for (qsizetype fed = 0; fed < stream.size(); fed += piece) {
        if (!take(stream.sliced(fed, std::min(piece, stream.size() - fed))))
            return;
    }
}

} // namespace fuzz
