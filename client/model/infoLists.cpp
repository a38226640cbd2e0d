// The server and record list refreshers of InfoModel.
#include "Info.h"

#include "components/api.h"
#include "components/apiLogging.h"
#include "recordTime.h"

#include <QDebug>
#include <QJsonArray>

// The first entry of serverList that has this server and a non-empty area wins. With no such entry
// the caller gets connectServer itself, so the result is empty only when connectServer is.
QString InfoModel::connectServerName() {
    for (const ServerItem &item : std::as_const(serverList)) {
        if (item.server == connectServer && !item.area.isEmpty()) {
            return item.area;
        }
    }
    return connectServer;
}

// Builds the new list aside and moves it in only at the end, so a failed call or a malformed entry
// leaves serverList as it was. It emits nothing itself.
QCoro::Task<bool> InfoModel::getAndUpdateServerList() {
    const ApiResult answer = co_await Api::getServerList();
    if (!answer) {
        co_return false;
    }
    const QJsonValue entries = answer->data().toObject().value(QLatin1String("serverList"));
    if (!entries.isArray()) {
        qCWarning(lcApi) << "server list: the answer holds no server list; keeping the current one";
        co_return false;
    }
    QList<ServerItem> kept;
    try {
        for (const QJsonValue &entry : entries.toArray()) {
            ServerItem item = ServerItem::fromJson(entry);
            // An entry short of its area or server, or with neither security nor caCertificate, is
            // dropped without a message; when all are dropped the list becomes empty and the call
            // still succeeds.
            if (!item.area.isEmpty() && !item.server.isEmpty() &&
                (!item.security.isEmpty() || !item.caCertificate.isEmpty())) {
                kept.append(std::move(item));
            }
        }
    } catch (const MalformedRecord &error) {
        qCWarning(lcApi) << "server list: malformed entry, keeping the current list:" << error.what();
        co_return false;
    }
    serverList = std::move(kept);
    co_return true;
}

QCoro::Task<bool> InfoModel::getAndUpdateRecordList() {
    const ApiResult answer = co_await Api::getAccountRecord();
    if (!answer) {
        co_return false;
    }
    const QJsonValue entries = answer->data();
    if (!entries.isArray()) {
        qCWarning(lcApi) << "record list: the answer holds no record list; keeping the current one";
        co_return false;
    }
    QList<RecordItem> records;
    for (const QJsonValue &entry : entries.toArray()) {
        // Caught per entry, unlike in the server list: one bad record costs only itself.
        // toLocalRecordTime() throws the same type, so an unreadable time skips its record too.
        try {
            RecordItem record = RecordItem::fromJson(entry);
            record.time = toLocalRecordTime(record.time);
            records.append(std::move(record));
        } catch (const MalformedRecord &error) {
            qCWarning(lcApi) << "record list: skipping a record:" << error.what();
        }
    }
    recordList = std::move(records);
    co_return true;
}
