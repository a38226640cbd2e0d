// Endpoints that read the signed-in account: servers, records, connection count.
#include "backendApi.h"

#include "envelope.h"
#include "requestInput.h"
#include "seed/seedFormat.h"

#include <QJsonArray>

namespace {
// A larger "size" is refused, not cut down to this value.
constexpr qint64 maxRecords = 1000;
}

// The session comes first: without a valid one the answer is code 500117 under HTTP 200, whatever
// the query holds.
HttpResponse BackendApi::serverList(const RouteContext &context) {
    const User user = sessionUser(context);
    StrictQuery query = requestInput::query(context);
    const QString osType = query.text(QStringLiteral("osType")).value_or(QString());
    requestInput::finish(query);
    // Checked after finish(), so a missing osType is reported as missing and not as unknown. The
    // value is only validated; the lookup below goes by user alone.
    if (!knownOsTypes().contains(osType)) {
        requestInput::refuse(400, QStringLiteral("unknown osType"));
    }
    QJsonArray servers;
    // With no enabled server the loop adds nothing and the client gets success with an empty list.
    for (const Server &server : m_stores.servers.enabledFor(user.id)) {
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
    const User user = sessionUser(context);
    StrictQuery query = requestInput::query(context);
    // The 0 is only a placeholder. A size of 0 or 1001 fails the range check, and finish() then
    // refuses the request before newest() could see it.
    const qint64 size = query.integer(QStringLiteral("size"), 1, maxRecords).value_or(0);
    requestInput::finish(query);
    QJsonArray records;
    for (const AccountRecord &record : m_stores.records.newest(user.id, size)) {
        records.append(QJsonObject{
            {QStringLiteral("time"), seedFormat::formatTimestamp(record.time)},
            {QStringLiteral("osType"), record.osType},
            {QStringLiteral("srcIp"), record.srcIp},
            {QStringLiteral("describe"), record.describe},
        });
    }
    // Here "data" is the array itself, while serverList wraps its array in an object.
    return envelope::ok(records);
}

HttpResponse BackendApi::connectCount(const RouteContext &context) {
    const User user = sessionUser(context);
    StrictQuery query = requestInput::query(context);
    // No parameter was read, so this refuses a query that carries any parameter.
    requestInput::finish(query);
    // Both numbers come from the user row that sessionUser has just loaded, so no further lookup
    // is needed.
    return envelope::ok(QJsonObject{{QStringLiteral("connectCount"), user.connectCount},
                                    {QStringLiteral("connectLimit"), user.connectLimit}});
}
