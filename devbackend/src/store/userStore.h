#pragma once

#include "database.h"
#include "model.h"

#include <QList>

class UserStore {
public:
    explicit UserStore(Database &database) : m_db(database) {}

    std::optional<User> find(const QString &tenantCode, const QString &username);
    std::optional<User> findById(qint64 id);
    QList<qint64> allIds();
    // Inserts the user, or replaces every field of the one with the same tenant code and name.
    qint64 save(const User &user);
    void setPasswordHash(qint64 id, const QString &hash);

private:
    Database &m_db;
};
