#pragma once

#include "http/httpResponse.h"

#include <QJsonValue>
#include <QString>

// Every JSON answer of the backend: {"code": number, "msg": text, "data": any}.
namespace envelope {

HttpResponse make(qint64 code, const QString &msg, const QJsonValue &data = QJsonValue::Null,
                  int httpStatus = 200);
HttpResponse ok(const QJsonValue &data = QJsonValue::Null);
// A refused request: the HTTP status is also the body's code.
HttpResponse error(int httpStatus, const QString &msg);

} // namespace envelope
