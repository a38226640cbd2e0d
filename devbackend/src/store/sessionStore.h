#pragma once

#include "database.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

// Login sessions. Only the SHA-256 of a token is stored.
class SessionStore {
public:
    explicit SessionStore(Database &database) : m_db(database) {}

    // Starts a session and returns its token.
    QByteArray create(qint64 userId, const QDateTime &now, qint64 lifetimeSeconds);
    // The user of a token that exists, is not revoked and has not expired.
    std::optional<qint64> userOf(const QByteArray &token, const QDateTime &now);
    void revokeAll(qint64 userId);
    void expireAll(qint64 userId, const QDateTime &now);
    qint64 activeCount(qint64 userId, const QDateTime &now);

private:
    Database &m_db;
};
