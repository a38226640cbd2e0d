#pragma once

#include "tunnelDriver.h"

#include <optional>

// OpenVPN reads a management command as one line of at most 1024 bytes and keeps a user
// name or password of at most 255 bytes; anything longer, or holding a character no
// quoting carries over that line, must never reach it.
inline constexpr qsizetype kMaxCredentialBytes = 255;

// False for a text holding a control character (C0, DEL, C1), a line or paragraph separator,
// or half of a surrogate pair standing alone (which would turn into something else on the way
// to UTF-8): no quoting carries those over one line.
bool carriesOverOneLine(const QString &text);

// Why the user name or password of this request cannot be handed to a tunnel, naming the
// field and never its value; std::nullopt when both can.
std::optional<QString> credentialProblem(const TunnelRequest &request);

// The same for the answer to a challenge (a one-time code), which openvpn reads the same way.
std::optional<QString> challengeAnswerProblem(const QString &answer);

// The same for a proxy's user name and password, which openvpn reads the same way.
std::optional<QString> proxyCredentialProblem(const QString &username, const QString &password);
