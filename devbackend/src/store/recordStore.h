#pragma once

#include "database.h"
#include "model.h"

#include <QList>

// The account records (logins and connection events) of each user.
class RecordStore {
public:
    explicit RecordStore(Database &database) : m_db(database) {}

    void add(qint64 userId, const AccountRecord &record);
    // The newest records first; ties keep the order they were added in, newest first.
    QList<AccountRecord> newest(qint64 userId, qint64 limit);
    qint64 count(qint64 userId);

private:
    Database &m_db;
};
