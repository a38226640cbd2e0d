#pragma once

// The libFuzzer entry point every target defines, and the check that turns a broken invariant
// into a crash the fuzzer (or the corpus replay) reports.

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fuzz {

inline QByteArrayView bytes(const std::uint8_t *data, std::size_t size) {
    return QByteArrayView(data, static_cast<qsizetype>(size));
}

inline void check(bool holds, const char *invariant) {
    if (!holds) {
        std::fprintf(stderr, "fuzz: invariant broken: %s\n", invariant);
        std::abort();
    }
}

} // namespace fuzz
