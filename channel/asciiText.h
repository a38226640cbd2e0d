#pragma once

// Plain ASCII is its own UTF-8 and its own Latin-1: names and most texts on the wire are
// ASCII, and take this shortcut around a conversion (and its buffer) in both directions.

#include <QByteArrayView>
#include <QStringView>

#include <algorithm>

namespace channel {

inline bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

inline bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return quint8(byte) < 0x80; });
}

// Writes ASCII text as its bytes; `out` has room for text.size() of them.
inline void copyAscii(QStringView text, char *out) {
    std::transform(text.begin(), text.end(), out, [](QChar c) { return char(c.unicode()); });
}

} // namespace channel
