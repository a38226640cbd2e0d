// The server and record list refreshers of InfoModel.
#include "Info.h"

#include "components/api.h"

#include <QDebug>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Reads an ISO 8601 date and time (a blank may stand for the T; "Z" or an offset makes it UTC,
// none makes it local time) and writes it in local time as "yyyy-MM-dd HH:mm:ss", the fraction
// of the second cut off. Throws MalformedRecord when the text is not such a time.
QString toLocalRecordTime(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.\d{1,9})?(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch match = iso.match(text);
    if (!match.hasMatch()) {
        throw MalformedRecord("time is not an ISO 8601 date and time: " + text.left(64).toStdString());
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) {
        throw MalformedRecord("time is not a valid date and time: " + text.left(64).toStdString());
    }
    const QString zone = match.captured(7);
    QDateTime moment;
    if (zone.isEmpty()) {
        moment = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        moment = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59) {
            throw MalformedRecord("time has an impossible offset: " + text.left(64).toStdString());
        }
        moment = QDateTime(date, time, QTimeZone(sign * (hours * 3600 + minutes * 60)));
    }
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QCoro::Task<bool> InfoModel::getAndUpdateServerList()
{
    const ApiResult answer = co_await Api::getServerList();
    if (!answer) {
        co_return false;
    }
    const QJsonValue entries = answer->data().toObject().value(QLatin1String("serverList"));
    if (!entries.isArray()) {
        qWarning() << "server list: the answer holds no server list; keeping the current one";
        co_return false;
    }
    QList<ServerItem> kept;
    try {
        for (const QJsonValue &entry : entries.toArray()) {
            ServerItem item = ServerItem::fromJson(entry);
            if (!item.area.isEmpty() && !item.server.isEmpty() &&
                (!item.security.isEmpty() || !item.caCertificate.isEmpty())) {
                kept.append(std::move(item));
            }
        }
    } catch (const MalformedRecord &error) {
        qWarning() << "server list: malformed entry, keeping the current list:" << error.what();
        co_return false;
    }
    serverList = std::move(kept);
    co_return true;
}

QCoro::Task<bool> InfoModel::getAndUpdateRecordList()
{
    const ApiResult answer = co_await Api::getAccountRecord();
    if (!answer) {
        co_return false;
    }
    const QJsonValue entries = answer->data();
    if (!entries.isArray()) {
        qWarning() << "record list: the answer holds no record list; keeping the current one";
        co_return false;
    }
    QList<RecordItem> records;
    for (const QJsonValue &entry : entries.toArray()) {
        try {
            RecordItem record = RecordItem::fromJson(entry);
            record.time = toLocalRecordTime(record.time);
            records.append(std::move(record));
        } catch (const MalformedRecord &error) {
            qWarning() << "record list: skipping a record:" << error.what();
        }
    }
    recordList = std::move(records);
    co_return true;
}
