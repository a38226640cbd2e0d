#include "answerBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>

namespace {

bool isJsonContentType(const QByteArray &header) {
    const QByteArray type = header.split(';').constFirst().trimmed().toLower();
    return type == "application/json" || type == "text/json" || type.endsWith("+json");
}

} // namespace

QJsonValue decodeAnswerBody(const QByteArray &bytes, const QByteArray &contentType) {
    if (!bytes.isEmpty() && isJsonContentType(contentType)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError) {
            if (document.isObject()) {
                return document.object();
            }
            if (document.isArray()) {
                return document.array();
            }
        }
    }
    return QString::fromUtf8(bytes);
}
