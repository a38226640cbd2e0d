#pragma once

#include <QString>

#include <optional>

// A user name and password for a proxy, as the user typed them or as they were remembered.
struct ProxyCredentials {
    // The longest field the host takes, in UTF-8 bytes.
    static constexpr qsizetype kMaxBytes = 255;

    // What keeps the host from taking the pair, the user name's first. The host refuses a field
    // that is too long or holds a control character; an empty user name it would take, but no
    // proxy signs anyone in with one.
    enum class Problem {
        None,
        NoUsername,
        UsernameTooLong,
        UsernameControl,
        PasswordTooLong,
        PasswordControl,
    };

    QString username;
    QString password;

    Problem problem() const;

    // The pair as one keychain entry: the user name, a line feed, the password. Neither field may
    // hold a control character, so the line feed cannot be part of one.
    QString toStored() const;
    // The pair from a keychain entry; none unless the entry is exactly what toStored() makes of a
    // pair without a problem.
    static std::optional<ProxyCredentials> fromStored(const QString &stored);

    friend bool operator==(const ProxyCredentials &, const ProxyCredentials &) = default;
};
