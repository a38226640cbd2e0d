/*
 * Issues login tokens and resolves them to users through the stored hash. A session is active
 * while it is not revoked and its expiry lies after the time passed in; userOf() and activeCount()
 * apply the same test. revokeAll() and expireAll() each break one half of that test and keep the
 * rows.
 */
#include "sessionStore.h"

#include "auth/sessionToken.h"

QByteArray SessionStore::create(qint64 userId, const QDateTime &now, qint64 lifetimeSeconds) {
    const QByteArray token = sessionToken::generate();
    Statement query(m_db, QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at, expires_at)"
                                         " VALUES (:hash, :user, :created, :expires)"));
    query.bind(QStringLiteral(":hash"), sessionToken::storedHash(token))
        .bind(QStringLiteral(":user"), userId)
        .bind(QStringLiteral(":created"), toEpochMs(now))
        .bind(QStringLiteral(":expires"), toEpochMs(now.addSecs(lifetimeSeconds)))
        .exec();
    // The caller gets the only copy; the table holds just the hash, so the token cannot be read
    // back later.
    return token;
}

std::optional<qint64> SessionStore::userOf(const QByteArray &token, const QDateTime &now) {
    const QByteArray hash = sessionToken::storedHash(token);
    // An empty hash counts as no session and skips the query.
    if (hash.isEmpty()) {
        return std::nullopt;
    }
    // The comparison is strict: a session whose expires_at equals now has already expired.
    Statement query(m_db, QStringLiteral("SELECT user_id FROM sessions"
                                         " WHERE token_hash = :hash AND revoked = 0 AND expires_at > :now"));
    query.bind(QStringLiteral(":hash"), hash).bind(QStringLiteral(":now"), toEpochMs(now)).exec();
    if (!query.next()) {
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

void SessionStore::revokeAll(qint64 userId) {
    Statement(m_db, QStringLiteral("UPDATE sessions SET revoked = 1 WHERE user_id = :user"))
        .bind(QStringLiteral(":user"), userId)
        .exec();
}

// Setting the expiry to now is enough because the checks are strict. The last condition keeps
// sessions that ended earlier at their original time.
void SessionStore::expireAll(qint64 userId, const QDateTime &now) {
    Statement(m_db, QStringLiteral(
                        "UPDATE sessions SET expires_at = :now WHERE user_id = :user AND expires_at > :now"))
        .bind(QStringLiteral(":user"), userId)
        .bind(QStringLiteral(":now"), toEpochMs(now))
        .exec();
}

qint64 SessionStore::activeCount(qint64 userId, const QDateTime &now) {
    Statement query(m_db, QStringLiteral("SELECT COUNT(*) FROM sessions"
                                         " WHERE user_id = :user AND revoked = 0 AND expires_at > :now"));
    query.bind(QStringLiteral(":user"), userId).bind(QStringLiteral(":now"), toEpochMs(now)).exec();
    return query.next() ? query.value(0).toLongLong() : 0;
}
