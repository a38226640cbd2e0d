#pragma once

#include "database.h"
#include "model.h"

#include <QList>

// VPN servers, kept in the order they were first added, and which users may use which.
class ServerStore {
public:
    explicit ServerStore(Database &database) : m_db(database) {}

    // Adds a server, or replaces the texts of the one with the same address; returns its id.
    qint64 save(const Server &server);
    bool remove(const QString &address);
    std::optional<qint64> idOf(const QString &address);
    QList<Server> enabledFor(qint64 userId);
    QList<QString> addressesEnabledFor(qint64 userId);
    void enable(qint64 userId, qint64 serverId);
    void disableAll(qint64 userId);

private:
    Database &m_db;
};
