/*
 * Appends account records for a user and reads them back, newest first or as a count. Times are
 * stored as integer milliseconds, so ordering by the column is ordering by time.
 */
#include "recordStore.h"

// The user must exist: the foreign key makes an insert for an unknown id throw StoreError.
void RecordStore::add(qint64 userId, const AccountRecord &record) {
    Statement(m_db, QStringLiteral("INSERT INTO records (user_id, time, os_type, src_ip, describe)"
                                   " VALUES (:user, :time, :os, :ip, :describe)"))
        .bind(QStringLiteral(":user"), userId)
        .bind(QStringLiteral(":time"), toEpochMs(record.time))
        .bind(QStringLiteral(":os"), record.osType)
        .bind(QStringLiteral(":ip"), record.srcIp)
        .bind(QStringLiteral(":describe"), record.describe)
        .exec();
}

// The records_by_user index has the same order as this query. A limit of 0 gives an empty list,
// and SQLite takes a negative one as no limit.
QList<AccountRecord> RecordStore::newest(qint64 userId, qint64 limit) {
    Statement query(m_db,
                    QStringLiteral("SELECT time, os_type, src_ip, describe FROM records WHERE user_id = :user"
                                   " ORDER BY time DESC, id DESC LIMIT :limit"));
    query.bind(QStringLiteral(":user"), userId).bind(QStringLiteral(":limit"), limit).exec();
    QList<AccountRecord> records;
    while (query.next()) {
        records.append(AccountRecord{fromEpochMs(query.value(0).toLongLong()), query.value(1).toString(),
                                     query.value(2).toString(), query.value(3).toString()});
    }
    return records;
}

qint64 RecordStore::count(qint64 userId) {
    Statement query(m_db, QStringLiteral("SELECT COUNT(*) FROM records WHERE user_id = :user"));
    query.bind(QStringLiteral(":user"), userId).exec();
    return query.next() ? query.value(0).toLongLong() : 0;
}
