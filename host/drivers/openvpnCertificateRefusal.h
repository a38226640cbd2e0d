#pragma once

#include <QString>

#include <optional>

// Why openvpn refused the server's certificate, read from one line of its log (a management
// >LOG: message), in words a help desk can act on; std::nullopt for a line that is not such a
// refusal. Only openvpn's fixed wording is read: nothing of the line (the certificate's
// subject, OpenSSL's text) is copied into the reason.
std::optional<QString> readCertificateRefusal(const QString &logText);
