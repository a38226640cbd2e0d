#pragma once

#include <QByteArray>
#include <QtEndian>

namespace channel {

// Appends a value in little-endian byte order, whatever the machine's order.
template <typename T> void appendLittleEndian(QByteArray &out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace channel
