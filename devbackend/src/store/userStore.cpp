/*
 * Stores the accounts, identified by tenant code and username together or by numeric id. Both
 * lookups select the same column list and build the User through readUser(), so they return
 * identical data. save() covers creating and updating, while setPasswordHash() touches a single
 * column.
 */
#include "userStore.h"

namespace {

// The order here fixes the indexes used in readUser(); a new column has to be added in both
// places.
const QString columns = QStringLiteral(
    "id, tenant_code, username, password_hash, vpn_enabled, expires_at, connect_count, connect_limit");

// The statement must already stand on a row, so callers check next() first.
User readUser(const Statement &row) {
    User user;
    user.id = row.value(0).toLongLong();
    user.tenantCode = row.value(1).toString();
    user.username = row.value(2).toString();
    user.passwordHash = row.value(3).toString();
    user.vpnEnabled = row.value(4).toBool();
    // NULL stays an absent expiry, which User::isExpired() treats as never expiring. Read as 0 it
    // would mean 1970, and the account would count as expired.
    if (!row.value(5).isNull()) {
        user.expiresAt = fromEpochMs(row.value(5).toLongLong());
    }
    user.connectCount = row.value(6).toLongLong();
    user.connectLimit = row.value(7).toLongLong();
    return user;
}

} // namespace

// Both parts are needed, since the same username may exist under two tenants.
std::optional<User> UserStore::find(const QString &tenantCode, const QString &username) {
    Statement query(
        m_db,
        QStringLiteral("SELECT %1 FROM users WHERE tenant_code = :tenant AND username = :name").arg(columns));
    query.bind(QStringLiteral(":tenant"), tenantCode).bind(QStringLiteral(":name"), username).exec();
    if (!query.next()) {
        return std::nullopt;
    }
    return readUser(query);
}

std::optional<User> UserStore::findById(qint64 id) {
    Statement query(m_db, QStringLiteral("SELECT %1 FROM users WHERE id = :id").arg(columns));
    query.bind(QStringLiteral(":id"), id).exec();
    if (!query.next()) {
        return std::nullopt;
    }
    return readUser(query);
}

QList<qint64> UserStore::allIds() {
    Statement query(m_db, QStringLiteral("SELECT id FROM users ORDER BY id"));
    query.exec();
    QList<qint64> ids;
    while (query.next()) {
        ids.append(query.value(0).toLongLong());
    }
    return ids;
}

// The id in the argument is ignored; tenant code and username decide which row is meant. Saving a
// loaded user under a changed username therefore adds a second account instead of renaming the
// first.
qint64 UserStore::save(const User &user) {
    Statement query(
        m_db, QStringLiteral(
                  "INSERT INTO users (tenant_code, username, password_hash, vpn_enabled, expires_at, "
                  "connect_count, connect_limit)"
                  " VALUES (:tenant, :name, :hash, :enabled, :expires, :count, :limit)"
                  " ON CONFLICT (tenant_code, username) DO UPDATE SET password_hash = excluded.password_hash,"
                  " vpn_enabled = excluded.vpn_enabled, expires_at = excluded.expires_at,"
                  " connect_count = excluded.connect_count, connect_limit = excluded.connect_limit"));
    query.bind(QStringLiteral(":tenant"), user.tenantCode)
        .bind(QStringLiteral(":name"), user.username)
        .bind(QStringLiteral(":hash"), user.passwordHash)
        .bind(QStringLiteral(":enabled"), user.vpnEnabled ? 1 : 0)
        .bind(QStringLiteral(":expires"),
              nullable(user.expiresAt ? std::optional(toEpochMs(*user.expiresAt)) : std::nullopt))
        .bind(QStringLiteral(":count"), user.connectCount)
        .bind(QStringLiteral(":limit"), user.connectLimit)
        .exec();
    // Read back by name because an update of an existing account inserts nothing that could supply
    // the id.
    const std::optional<User> saved = find(user.tenantCode, user.username);
    if (!saved) {
        throw StoreError("a saved user is missing");
    }
    return saved->id;
}

// An id that matches no user changes nothing and raises no error.
void UserStore::setPasswordHash(qint64 id, const QString &hash) {
    Statement query(m_db, QStringLiteral("UPDATE users SET password_hash = :hash WHERE id = :id"));
    query.bind(QStringLiteral(":hash"), hash).bind(QStringLiteral(":id"), id).exec();
}
