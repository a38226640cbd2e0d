/*
 * Derives keys with PBKDF2 and packs them into one text that carries its own iteration count and
 * salt. create() writes that text; verify() takes it apart, derives a key again with the stored
 * values and compares. spendVerifyTime() runs the same derivation with no stored hash at hand.
 */
#include "passwordHash.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <QtEndian>

namespace passwordHash {

namespace {

constexpr int saltLength = 16;
constexpr int keyLength = 32;
const QLatin1StringView scheme("pbkdf2-sha256");

} // namespace

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray derived;
    // Each block adds 32 bytes, and PBKDF2 numbers blocks from 1. A length of 32 takes one block;
    // 40 takes two, and left() then cuts 64 bytes down to 40.
    for (quint32 block = 1; derived.size() < length; ++block) {
        QByteArray blockIndex(4, '\0');
        qToBigEndian(block, blockIndex.data());
        mac.reset();
        mac.addData(salt);
        mac.addData(blockIndex);
        QByteArray u = mac.result();
        // t gathers the XOR of all rounds while u holds the latest one. The first round is done
        // here, so the loop starts at 1. Both share their bytes until data() detaches t, which
        // keeps writes through out away from u.
        QByteArray t = u;
        char *out = t.data();
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            const char *in = u.constData();
            for (qsizetype j = 0; j < t.size(); ++j) {
                out[j] = static_cast<char>(out[j] ^ in[j]);
            }
        }
        derived += t;
    }
    return derived.left(length);
}

QString create(const QString &password, int iterations) {
    QByteArray salt(saltLength, '\0');
    // Filled as four 32-bit words, so saltLength must stay a multiple of 4 or its last bytes would
    // remain zero.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), saltLength / 4);
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), salt, iterations, keyLength);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verify(const QString &password, const QString &stored) {
    // Base64 has no '$', so a well-formed text splits into exactly four parts.
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != scheme) {
        return false;
    }
    bool numeric = false;
    const int iterations = parts[1].toInt(&numeric);
    const auto salt =
        QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The stored count decides how much work follows, so its range is checked before any key is
    // derived.
    if (!numeric || iterations < minIterations || iterations > maxIterations || !salt || !key ||
        key.decoded.size() != keyLength) {
        return false;
    }
    return constantTimeEquals(pbkdf2Sha256(password.toUtf8(), salt.decoded, iterations, keyLength),
                              key.decoded);
}

void spendVerifyTime(const QString &password, int iterations) {
    static const QByteArray salt(saltLength, 'x');
    const QByteArray key = pbkdf2Sha256(password.toUtf8(), salt, iterations, keyLength);
    constantTimeEquals(key, QByteArray(keyLength, '\0'));
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) {
        // verify() passes 32 bytes on both sides, so this early return does not depend on the
        // password.
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Differences are collected to the end, so the time does not show where the first one is.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

} // namespace passwordHash
