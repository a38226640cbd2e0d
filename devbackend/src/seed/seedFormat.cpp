/*
 * Turns JSON members into the model's types for both the seed file and the scenario API. The
 * readers report problems by marking the StrictJsonObject as failed, not by throwing, so a caller
 * must call finish() on the object before it relies on a result. Timestamps are turned into UTC on
 * the way in and written as UTC on the way out.
 */
#include "seedFormat.h"

#include <QRegularExpression>

const QStringList &knownOsTypes() {
    static const QStringList osTypes{QStringLiteral("macos"), QStringLiteral("linux")};
    return osTypes;
}

namespace seedFormat {

std::optional<QDateTime> parseTimestamp(const QString &text) {
    // The pattern insists on a zone because fromString() also accepts text without one and takes
    // it as local time, which would make the result depend on the machine. It checks the shape
    // only: month 13 passes here and is caught by isValid(). "2024-01-15T10:30:00+08:00" becomes
    // 02:30 UTC.
    static const QRegularExpression withZone(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?(Z|[+-]\d{2}:\d{2})$)"));
    if (!withZone.match(text).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toUTC();
}

QString formatTimestamp(const QDateTime &time) {
    // Qt::ISODate writes whole seconds, so milliseconds accepted by parseTimestamp() do not appear
    // in the answer.
    return time.toUTC().toString(Qt::ISODate);
}

std::optional<Server> readServer(StrictJsonObject &object) {
    Server server;
    // An absent member is reported by text() itself; only the empty string needs a rejection here.
    const auto required = [&](const QString &key) -> QString {
        const std::optional<QString> value = object.text(key);
        if (value && value->isEmpty()) {
            object.reject(QStringLiteral("member \"%1\" must not be empty").arg(key));
        }
        return value.value_or(QString());
    };
    server.area = required(QStringLiteral("area"));
    server.server = required(QStringLiteral("server"));
    const auto optionalText = [&](const QString &key) {
        return object.text(key, StrictJsonObject::Optional, 65536).value_or(QString());
    };
    server.bandwidth = optionalText(QStringLiteral("bandwidth"));
    server.remark = optionalText(QStringLiteral("remark"));
    server.sn = optionalText(QStringLiteral("sn"));
    server.security = optionalText(QStringLiteral("security"));
    server.caCertificate = optionalText(QStringLiteral("caCertificate"));
    // Asked once after all reads, since the lambdas return "" on failure and the server would
    // otherwise look complete.
    if (object.failed()) {
        return std::nullopt;
    }
    return server;
}

VersionPolicy readVersionPolicy(StrictJsonObject &object, VersionPolicy base) {
    const auto replace = [&](QString &field, const QString &key) {
        if (const std::optional<QString> value = object.text(key, StrictJsonObject::Optional, 65536)) {
            field = *value;
        }
    };
    replace(base.lastVersion, QStringLiteral("lastVersion"));
    replace(base.minimumVersion, QStringLiteral("minimumVersion"));
    replace(base.content, QStringLiteral("content"));
    replace(base.contentEn, QStringLiteral("contentEn"));
    replace(base.fileUrl, QStringLiteral("fileUrl"));
    const auto fixed = [&](std::optional<bool> &field, const QString &key) {
        // has() separates an absent member, which keeps the base value, from null, which empties
        // the field.
        if (object.has(key)) {
            field = object.boolean(key, StrictJsonObject::Optional);
        }
    };
    fixed(base.enable, QStringLiteral("enable"));
    fixed(base.notify, QStringLiteral("notify"));
    return base;
}

std::optional<AccountRecord> readRecord(StrictJsonObject &object) {
    AccountRecord record;
    const std::optional<QString> time = object.text(QStringLiteral("time"), StrictJsonObject::Required, 64);
    record.osType = object.text(QStringLiteral("osType")).value_or(QString());
    record.srcIp = object.text(QStringLiteral("srcIp")).value_or(QString());
    record.describe = object.text(QStringLiteral("describe")).value_or(QString());
    if (object.failed() || !time) {
        return std::nullopt;
    }
    const std::optional<QDateTime> parsed = parseTimestamp(*time);
    // Rejecting the object as well as returning nothing is what makes the caller's finish() report
    // the bad time.
    if (!parsed) {
        object.reject(QStringLiteral("member \"time\" must be an ISO 8601 date and time with a zone"));
        return std::nullopt;
    }
    record.time = *parsed;
    return record;
}

} // namespace seedFormat
