#include "recordTime.h"

#include "interface/interface.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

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
