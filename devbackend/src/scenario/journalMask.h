#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// What the request journal shows in place of a secret. The scenario API is unauthenticated, so the
// journal keeps no password nor token unless the backend was started with --journal-secrets.
namespace journalMask {

inline const QString masked = QStringLiteral("***");

// Whether a JSON member or query item of this name holds a secret (password, token, secret).
bool isSecretName(QStringView name);
// The value with every secret member (at any depth) replaced by "***"; an empty text stays empty.
QJsonValue maskJson(const QJsonValue &value);
// A body as the journal shows it: JSON with its secret members masked; a body that is not JSON
// is kept unless it mentions a secret's name, then it is masked whole.
QString maskBody(const QByteArray &body);
// The header value of a token: "***", or the empty text when it was empty.
QString maskToken(const QByteArray &token);

} // namespace journalMask
