/*
 * Checks a proxy user name and password against the host's limits, and packs the pair into one
 * text and back. fromStored() puts what it unpacks through problem(), so a stored pair meets the
 * same rules as a typed one.
 */
#include "proxyCredentials.h"

#include "controlText.h"

ProxyCredentials::Problem ProxyCredentials::problem() const {
    if (username.isEmpty())
        return Problem::NoUsername;
    // Counted in bytes, not characters: 128 letters of two bytes each make 256 and are too long.
    if (username.toUtf8().size() > kMaxBytes)
        return Problem::UsernameTooLong;
    if (holdsControl(username, false))
        return Problem::UsernameControl;
    if (password.toUtf8().size() > kMaxBytes)
        return Problem::PasswordTooLong;
    if (holdsControl(password, false))
        return Problem::PasswordControl;
    return Problem::None;
}

QString ProxyCredentials::toStored() const {
    return username + u'\n' + password;
}

std::optional<ProxyCredentials> ProxyCredentials::fromStored(const QString &stored) {
    // Both fields together are at most 2 * kMaxBytes UTF-8 bytes, so no more UTF-16 units.
    if (stored.size() > 2 * kMaxBytes + 1)
        return std::nullopt;
    // Splits at the first line feed; a second one lands in the password, which problem() then
    // refuses.
    const qsizetype split = stored.indexOf(u'\n');
    if (split < 0)
        return std::nullopt;
    ProxyCredentials credentials{stored.left(split), stored.mid(split + 1)};
    if (credentials.problem() != Problem::None)
        return std::nullopt;
    return credentials;
}
