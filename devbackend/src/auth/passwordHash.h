#pragma once

#include <QByteArray>
#include <QString>

// Salted, slow password hashes: PBKDF2-HMAC-SHA256 with a 16-byte random salt and a 32-byte key,
// stored as "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>". The iteration count is
// stored with each hash, so changing the setting only affects new hashes.
namespace passwordHash {

constexpr int minIterations = 1;
constexpr int maxIterations = 10'000'000;

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int keyLength);

QString create(const QString &password, int iterations);
// Checks a password against a stored hash in constant time; a malformed stored hash never matches.
bool verify(const QString &password, const QString &stored);
// Costs what a verify() with this iteration count costs, for names that do not exist, so that the
// time of an answer does not tell whether an account exists.
void spendVerifyTime(const QString &password, int iterations);

bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace passwordHash
