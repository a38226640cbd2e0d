/*
 * Writes each log upload as a new row and reads the whole table back. add() and all() mirror each
 * other: times go through epoch milliseconds, tokenSent through 0 or 1, and a missing userId
 * through NULL.
 */
#include "uploadStore.h"

// Nothing is deduplicated, so sending the same upload twice leaves two rows. The user id is not
// checked against the users table.
void UploadStore::add(const LogUpload &upload) {
    Statement(m_db,
              QStringLiteral(
                  "INSERT INTO uploads (received_at, log_str, version, os_type, client_id, os_detail, "
                  "username, token_sent, user_id)"
                  " VALUES (:received, :log, :version, :os, :client, :detail, :username, :tokenSent, :user)"))
        .bind(QStringLiteral(":received"), toEpochMs(upload.receivedAt))
        .bind(QStringLiteral(":log"), upload.logStr)
        .bind(QStringLiteral(":version"), upload.version)
        .bind(QStringLiteral(":os"), upload.osType)
        .bind(QStringLiteral(":client"), upload.clientId)
        .bind(QStringLiteral(":detail"), upload.osDetail)
        .bind(QStringLiteral(":username"), upload.username)
        .bind(QStringLiteral(":tokenSent"), upload.tokenSent ? 1 : 0)
        .bind(QStringLiteral(":user"), nullable(upload.userId))
        .exec();
}

// Sorted by row id, that is by insertion and not by receivedAt. Every log text is loaded into
// memory at once.
QList<LogUpload> UploadStore::all() {
    Statement query(m_db,
                    QStringLiteral("SELECT received_at, log_str, version, os_type, client_id, os_detail,"
                                   " username, token_sent, user_id FROM uploads ORDER BY id"));
    query.exec();
    QList<LogUpload> uploads;
    while (query.next()) {
        LogUpload upload;
        upload.receivedAt = fromEpochMs(query.value(0).toLongLong());
        upload.logStr = query.value(1).toString();
        upload.version = query.value(2).toString();
        upload.osType = query.value(3).toString();
        upload.clientId = query.value(4).toString();
        upload.osDetail = query.value(5).toString();
        upload.username = query.value(6).toString();
        upload.tokenSent = query.value(7).toBool();
        // Without this test a NULL would convert to 0, and an upload without an account would seem
        // to belong to user 0.
        if (!query.value(8).isNull()) {
            upload.userId = query.value(8).toLongLong();
        }
        uploads.append(upload);
    }
    return uploads;
}
