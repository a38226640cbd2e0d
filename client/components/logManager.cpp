#include "logManager.h"

#include "api.h"
#include "async.h"
#include "model/Info.h"
#include "preferenceKeys.h"
#include "preferenceStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>

namespace {
// Local date and time to the millisecond, with the microseconds of that millisecond unless zero:
// "2024-01-15 10:30:00.123" or "2024-01-15 10:30:00.123456".
QString timestamp() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const qint64 micros = sinceEpoch % 1000;
    const qint64 millis = (sinceEpoch / 1000) % 1000;
    // The date and time to the second change once a second: formatted (with the time zone) then.
    static qint64 cachedSecond = -1;
    static QString cachedText;
    const qint64 second = sinceEpoch / 1000000;
    if (second != cachedSecond) {
        cachedSecond = second;
        cachedText = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    QString text = cachedText + QLatin1Char('.') + QStringLiteral("%1").arg(millis, 3, 10, QLatin1Char('0'));
    if (micros != 0) {
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    return text;
}

QString entry(const QString &text) {
    return QStringLiteral("Date：") + timestamp() + QStringLiteral("\nSysVersion: ") + InfoModel::sysVersion +
           QStringLiteral("\nContent-->\n") + text;
}

// A JSON value as the log writes it: texts as they are, whole numbers without a fraction.
QString jsonText(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number))) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

QString traceIds(const ApiAnswer &answer) {
    const QList<QByteArray> values = answer.headerValues("traceid");
    if (values.isEmpty()) {
        return QStringLiteral("null");
    }
    QStringList texts;
    for (const QByteArray &value : values) {
        texts << QString::fromUtf8(value);
    }
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString orNull(const QString &text) {
    return text.isNull() ? QStringLiteral("null") : text;
}
} // namespace

// Entries of calls whose write has not run yet, oldest first. A burst of calls is written with
// one read and one write of the stored list instead of one per call.
static QStringList &pendingEntries() {
    static QStringList entries;
    return entries;
}

void LogManager::info(const QString &text) {
    pendingEntries().append(entry(text));
    Async::startDetached(
        []() -> QCoro::Task<> {
            PreferenceStore *prefs = co_await PreferenceStore::handle();
            if (pendingEntries().isEmpty()) {
                co_return; // an earlier call's write took this entry along
            }
            // From here to the write nothing yields, so entries keep the order of the calls.
            QStringList list = prefs->stringList(PreferenceKeys::kLocalLog.text).value_or(QStringList());
            for (const QString &next : std::as_const(pendingEntries())) {
                list.append(next);
                if (list.size() > cap) {
                    list.remove(0, dropOnOverflow);
                }
            }
            pendingEntries().clear();
            prefs->setStringList(PreferenceKeys::kLocalLog.text, list);
        }(),
        "LogManager.info");
}

void LogManager::http(const ApiAnswer *answer, const QString &description) {
    const QString null = QStringLiteral("null");
    QString baseUrl = null, path = null, method = null, traceId = null, code = null, statusCode = null;
    if (answer) {
        baseUrl = orNull(answer->baseUrl);
        path = orNull(answer->path);
        method = orNull(answer->method);
        traceId = traceIds(*answer);
        code = answer->statusCode == 200 ? jsonText(answer->code()) : QString::number(answer->statusCode);
        statusCode = QString::number(answer->statusCode);
    }
    info(QStringLiteral("description：") + description + QStringLiteral("\nbaseUrl：") + baseUrl +
         QStringLiteral("\npath：") + path + QStringLiteral("\nmethod：") + method +
         QStringLiteral("\ntraceId：") + traceId + QStringLiteral("\ncode：") + code +
         QStringLiteral("\nstatusCode：") + statusCode);
}

QCoro::Task<QStringList> LogManager::getLogList() {
    PreferenceStore *prefs = co_await PreferenceStore::handle();
    co_return prefs->stringList(PreferenceKeys::kLocalLog.text).value_or(QStringList());
}
