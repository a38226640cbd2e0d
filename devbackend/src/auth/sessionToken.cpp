/*
 * Makes session tokens and the hash they are looked up by. The hash covers the 64 hex characters
 * as sent, not the 32 bytes they stand for, so both sides must use the same spelling.
 */
#include "sessionToken.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace sessionToken {

namespace {
constexpr qsizetype tokenBytes = 32;
}

QByteArray generate() {
    quint32 words[tokenBytes / sizeof(quint32)];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), tokenBytes).toHex();
}

QByteArray storedHash(const QByteArray &token) {
    // Only lower-case digits pass, as toHex() writes them; the same token in upper case gives an
    // empty result.
    const bool wellFormed =
        token.size() == tokenBytes * 2 && std::all_of(token.begin(), token.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
    if (!wellFormed) {
        return {};
    }
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

} // namespace sessionToken
