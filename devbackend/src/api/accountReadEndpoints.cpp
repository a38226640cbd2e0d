// Endpoints that read the signed-in account: servers, records, connection count.
#include "backendApi.h"

#include "envelope.h"
#include "seed/seedFormat.h"

#include <QJsonArray>

namespace {
constexpr qint64 maxRecords = 1000;
}

HttpResponse BackendApi::serverList(const RouteContext &context) {
    const std::variant<qint64, HttpResponse> session = sessionUser(context);
    if (const auto *refused = std::get_if<HttpResponse>(&session)) {
        return *refused;
    }
    QString error;
    std::optional<StrictQuery> query = StrictQuery::parse(context.request.query, &error);
    if (!query) {
        return envelope::error(400, error);
    }
    const std::optional<QString> osType = query->text(QStringLiteral("osType"));
    if (!query->finish(&error)) {
        return envelope::error(400, error);
    }
    if (!knownOsTypes().contains(*osType)) {
        return envelope::error(400, QStringLiteral("unknown osType"));
    }
    QJsonArray servers;
    for (const Server &server : m_stores.servers.enabledFor(std::get<qint64>(session))) {
        servers.append(QJsonObject{
            {QStringLiteral("area"), server.area},
            {QStringLiteral("server"), server.server},
            {QStringLiteral("bandwidth"), server.bandwidth},
            {QStringLiteral("remark"), server.remark},
            {QStringLiteral("sn"), server.sn},
            {QStringLiteral("security"), server.security},
            {QStringLiteral("caCertificate"), server.caCertificate},
        });
    }
    return envelope::ok(QJsonObject{{QStringLiteral("serverList"), servers}});
}

HttpResponse BackendApi::accountRecord(const RouteContext &context) {
    const std::variant<qint64, HttpResponse> session = sessionUser(context);
    if (const auto *refused = std::get_if<HttpResponse>(&session)) {
        return *refused;
    }
    QString error;
    std::optional<StrictQuery> query = StrictQuery::parse(context.request.query, &error);
    if (!query) {
        return envelope::error(400, error);
    }
    const std::optional<qint64> size = query->integer(QStringLiteral("size"), 1, maxRecords);
    if (!query->finish(&error)) {
        return envelope::error(400, error);
    }
    QJsonArray records;
    for (const AccountRecord &record : m_stores.records.newest(std::get<qint64>(session), *size)) {
        records.append(QJsonObject{
            {QStringLiteral("time"), seedFormat::formatTimestamp(record.time)},
            {QStringLiteral("osType"), record.osType},
            {QStringLiteral("srcIp"), record.srcIp},
            {QStringLiteral("describe"), record.describe},
        });
    }
    return envelope::ok(records);
}

HttpResponse BackendApi::connectCount(const RouteContext &context) {
    const std::variant<qint64, HttpResponse> session = sessionUser(context);
    if (const auto *refused = std::get_if<HttpResponse>(&session)) {
        return *refused;
    }
    QString error;
    std::optional<StrictQuery> query = StrictQuery::parse(context.request.query, &error);
    if (!query || !query->finish(&error)) {
        return envelope::error(400, error);
    }
    const std::optional<User> user = m_stores.users.findById(std::get<qint64>(session));
    if (!user) {
        return envelope::error(500, QStringLiteral("the account is gone"));
    }
    return envelope::ok(QJsonObject{{QStringLiteral("connectCount"), user->connectCount},
                                    {QStringLiteral("connectLimit"), user->connectLimit}});
}
