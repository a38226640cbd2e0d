/*
 * Stores servers under their unique address, and the user_servers links that say which user may
 * use which server. save() and idOf() turn an address into the id that enable() takes, and
 * enabledFor() follows the links back to full entries. Links disappear with their server or user
 * through the cascading foreign keys.
 */
#include "serverStore.h"

// The conflict clause updates the existing row in place, so its id, its position in lists and its
// user links survive. INSERT OR REPLACE would delete the row first and cascade to the links.
qint64 ServerStore::save(const Server &server) {
    Statement query(
        m_db, QStringLiteral(
                  "INSERT INTO servers (server, area, bandwidth, remark, sn, security, ca_certificate)"
                  " VALUES (:server, :area, :bandwidth, :remark, :sn, :security, :ca)"
                  " ON CONFLICT (server) DO UPDATE SET area = excluded.area, bandwidth = excluded.bandwidth,"
                  " remark = excluded.remark, sn = excluded.sn, security = excluded.security,"
                  " ca_certificate = excluded.ca_certificate"));
    query.bind(QStringLiteral(":server"), server.server)
        .bind(QStringLiteral(":area"), server.area)
        .bind(QStringLiteral(":bandwidth"), server.bandwidth)
        .bind(QStringLiteral(":remark"), server.remark)
        .bind(QStringLiteral(":sn"), server.sn)
        .bind(QStringLiteral(":security"), server.security)
        .bind(QStringLiteral(":ca"), server.caCertificate)
        .exec();
    // Looked up by address because the update path inserts no row, so lastInsertId() could not be
    // relied on for the id.
    const std::optional<qint64> id = idOf(server.server);
    if (!id) {
        throw StoreError("a saved server is missing");
    }
    return *id;
}

// Returns false when no server has this address.
bool ServerStore::remove(const QString &address) {
    Statement query(m_db, QStringLiteral("DELETE FROM servers WHERE server = :server"));
    query.bind(QStringLiteral(":server"), address).exec();
    return query.rowsAffected() > 0;
}

std::optional<qint64> ServerStore::idOf(const QString &address) {
    Statement query(m_db, QStringLiteral("SELECT id FROM servers WHERE server = :server"));
    query.bind(QStringLiteral(":server"), address).exec();
    if (!query.next()) {
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

// Ordering by id gives the order of first insertion, which later saves do not change. A user
// without links gets an empty list.
QList<Server> ServerStore::enabledFor(qint64 userId) {
    Statement query(
        m_db,
        QStringLiteral("SELECT s.area, s.server, s.bandwidth, s.remark, s.sn, s.security, s.ca_certificate"
                       " FROM servers s JOIN user_servers u ON u.server_id = s.id WHERE u.user_id = :user "
                       "ORDER BY s.id"));
    query.bind(QStringLiteral(":user"), userId).exec();
    QList<Server> servers;
    while (query.next()) {
        // Filled by position: the SELECT list follows the member order of Server, with area before
        // server.
        servers.append(Server{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                              query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                              query.value(6).toString()});
    }
    return servers;
}

QList<QString> ServerStore::addressesEnabledFor(qint64 userId) {
    QList<QString> addresses;
    for (const Server &server : enabledFor(userId)) {
        addresses.append(server.server);
    }
    return addresses;
}

// Enabling the same pair twice is a no-op thanks to the primary key and OR IGNORE. An unknown user
// or server id still throws, since OR IGNORE does not cover foreign keys.
void ServerStore::enable(qint64 userId, qint64 serverId) {
    Statement(m_db, QStringLiteral(
                        "INSERT OR IGNORE INTO user_servers (user_id, server_id) VALUES (:user, :server)"))
        .bind(QStringLiteral(":user"), userId)
        .bind(QStringLiteral(":server"), serverId)
        .exec();
}

// Removes only the links; the servers stay available to other users.
void ServerStore::disableAll(qint64 userId) {
    Statement(m_db, QStringLiteral("DELETE FROM user_servers WHERE user_id = :user"))
        .bind(QStringLiteral(":user"), userId)
        .exec();
}
