/*
 * Turns JSON fault descriptions into reply plans and hands them out to matching requests. read()
 * checks a description and builds the plan, add() queues it, and take() looks for a match among
 * the queued faults in order, counting down its remaining uses until it is dropped. pending()
 * reports what is left. read() does not touch the queue, so a refused description changes nothing.
 */
#include "faultPlan.h"

#include "api/envelope.h"

namespace {
constexpr int maxCount = 10'000;
constexpr int maxDelayMs = 120'000;
constexpr qsizetype maxBody = 1024 * 1024;
} // namespace

std::optional<FaultPlan::Fault> FaultPlan::read(const QJsonObject &json, QString *error) {
    using Presence = StrictJsonObject::Presence;
    StrictJsonObject object(json);
    Fault fault;
    const QString path = object.text(QStringLiteral("path"), Presence::Required, 2048).value_or(QString());
    const QString method = object.text(QStringLiteral("method"), Presence::Optional, 16).value_or(QString());
    fault.remaining = static_cast<int>(
        object.integer(QStringLiteral("count"), 1, maxCount, Presence::Optional).value_or(1));
    fault.plan.delayMs = static_cast<int>(
        object.integer(QStringLiteral("delayMs"), 0, maxDelayMs, Presence::Optional).value_or(0));
    fault.plan.reset = object.boolean(QStringLiteral("reset"), Presence::Optional).value_or(false);
    const std::optional<qint64> status =
        object.integer(QStringLiteral("status"), 200, 599, Presence::Optional);
    const std::optional<QString> body = object.text(QStringLiteral("body"), Presence::Optional, maxBody);
    const QString contentType = object.text(QStringLiteral("contentType"), Presence::Optional, 256)
                                    .value_or(QStringLiteral("application/json"));
    // Up to 2^53 in size, a JSON number held as a double still represents integers exactly.
    const std::optional<qint64> code =
        object.integer(QStringLiteral("code"), -(1LL << 53), 1LL << 53, Presence::Optional);
    const std::optional<QString> msg = object.text(QStringLiteral("msg"), Presence::Optional);
    const std::optional<QString> location = object.text(QStringLiteral("location"), Presence::Optional, 2048);
    // Members are checked one by one before their combinations, so the tests below work on values
    // that were accepted here.
    if (!object.finish(error)) {
        return std::nullopt;
    }
    if (!path.startsWith(QLatin1Char('/'))) {
        object.reject(QStringLiteral("member \"path\" must start with \"/\""));
    }
    if (fault.plan.reset && (status || body || code || msg)) {
        object.reject(
            QStringLiteral("a reset sends no answer: drop \"status\", \"body\", \"code\" and \"msg\""));
    }
    if (body && (code || msg)) {
        object.reject(QStringLiteral("give \"body\" or \"code\" and \"msg\", not both"));
    }
    if (location && (!status || *status < 300 || *status > 399)) {
        object.reject(QStringLiteral("\"location\" needs a redirect \"status\" (300 to 399)"));
    }
    // The text becomes a header line that is written as given, so a line break would split it.
    if (location && (location->contains(QLatin1Char('\r')) || location->contains(QLatin1Char('\n')))) {
        object.reject(QStringLiteral("\"location\" must be one line"));
    }
    if (msg && !code) {
        object.reject(QStringLiteral("\"msg\" needs a \"code\""));
    }
    if (!fault.plan.reset && !status && !body && !code && fault.plan.delayMs == 0) {
        object.reject(
            QStringLiteral("a fault needs one of \"delayMs\", \"reset\", \"status\", \"body\" or \"code\""));
    }
    if (!object.finish(error)) {
        return std::nullopt;
    }
    const int httpStatus = static_cast<int>(status.value_or(200));
    // The most specific member decides: code 5 with status 503 gives an envelope with that code
    // sent as HTTP 503, while status alone gives an error envelope. With just a delay, response
    // stays empty and the real answer follows late.
    if (body) {
        fault.plan.response = HttpResponse::text(httpStatus, contentType.toUtf8(), body->toUtf8());
    } else if (code) {
        fault.plan.response = envelope::make(*code, msg.value_or(QString()), QJsonValue::Null, httpStatus);
    } else if (status) {
        fault.plan.response = envelope::error(httpStatus, QStringLiteral("injected failure"));
    }
    if (location && fault.plan.response) {
        fault.plan.response->headers.append({QByteArrayLiteral("Location"), location->toUtf8()});
    }
    fault.path = path.toUtf8();
    fault.method = method.toUtf8();
    fault.description = json;
    return fault;
}

void FaultPlan::add(Fault fault) {
    m_faults.append(std::move(fault));
}

ReplyPlan FaultPlan::take(const HttpRequest &request) {
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        // Paths are compared as received, still percent-encoded and without the query: a fault for
        // "/a b" does not match "/a%20b".
        if (fault.path != request.path || (!fault.method.isEmpty() && fault.method != request.method)) {
            continue;
        }
        // Copied first, because removeAt() invalidates the reference. A count of 2 serves two
        // requests, then the next fault for that path takes over. The countdown needs a start of
        // at least 1, which read() ensures.
        ReplyPlan plan = fault.plan;
        if (--fault.remaining == 0) {
            m_faults.removeAt(i);
        }
        return plan;
    }
    return {};
}

QJsonArray FaultPlan::pending() const {
    QJsonArray list;
    for (const Fault &fault : m_faults) {
        QJsonObject entry = fault.description;
        entry.insert(QStringLiteral("remaining"), fault.remaining);
        list.append(entry);
    }
    return list;
}
