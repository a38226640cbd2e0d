#pragma once

#include <QByteArray>

// Session tokens: 256 random bits from the system's generator, given to the client as 64 hex
// digits. The backend keeps only their SHA-256.
namespace sessionToken {

QByteArray generate();
// The stored form of a token; empty for a text that cannot be a token.
QByteArray storedHash(const QByteArray &token);

} // namespace sessionToken
