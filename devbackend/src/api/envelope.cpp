/*
 * Builds the backend's JSON replies; ok and error both go through make, so success and failure
 * have the same three members.
 */
#include "envelope.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace envelope {

// The two codes are independent: a wrong password sends 10022008 under HTTP 200, while error(400,
// ...) puts 400 in both places.
HttpResponse make(qint64 code, const QString &msg, const QJsonValue &data, int httpStatus) {
    const QJsonObject body{
        {QStringLiteral("code"), code}, {QStringLiteral("msg"), msg}, {QStringLiteral("data"), data}};
    return HttpResponse::text(httpStatus, "application/json",
                              QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse ok(const QJsonValue &data) {
    return make(0, QStringLiteral("success"), data);
}

HttpResponse error(int httpStatus, const QString &msg) {
    return make(httpStatus, msg, QJsonValue::Null, httpStatus);
}

} // namespace envelope
