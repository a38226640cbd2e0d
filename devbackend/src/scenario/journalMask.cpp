/*
 * Hides secrets in text bound for the request journal. maskBody() parses a body and lets
 * maskJson() walk it recursively, with isSecretName() judging the member names; text that does not
 * parse as JSON is searched for the same words instead.
 */
#include "journalMask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace journalMask {

namespace {

constexpr QStringView secretWords[] = {u"password", u"pwd", u"token", u"secret"};

bool mentionsSecret(QStringView text) {
    for (QStringView word : secretWords) {
        // Matches anywhere in the text, so "accessToken" is caught, and "tokenCount" as well.
        if (text.contains(word, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

QJsonValue maskedLeaf(const QJsonValue &value) {
    // Null and empty text stay visible, as they show that no secret was given. Other values, whole
    // objects and arrays included, become the mask.
    if (value.isString() && value.toString().isEmpty()) {
        return value;
    }
    return value.isNull() ? value : QJsonValue(masked);
}

} // namespace

bool isSecretName(QStringView name) {
    return mentionsSecret(name);
}

QJsonValue maskJson(const QJsonValue &value) {
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            it.value() = isSecretName(it.key()) ? maskedLeaf(it.value()) : maskJson(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            array[i] = maskJson(array[i]);
        }
        return array;
    }
    return value;
}

QString maskBody(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && !document.isNull()) {
        const QJsonValue original =
            document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        const QJsonValue maskedValue = maskJson(original);
        // Comparing spares unchanged bodies the rewrite below, where QJsonObject would put the
        // members in order of name.
        if (maskedValue == original) {
            return QString::fromUtf8(body); // as sent, spacing and member order included
        }
        const QJsonDocument out = maskedValue.isObject() ? QJsonDocument(maskedValue.toObject())
                                                         : QJsonDocument(maskedValue.toArray());
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    const QString text = QString::fromUtf8(body);
    // Without structure the secret cannot be located, so one mention hides everything: "pwd=x&a=1"
    // becomes "***".
    return mentionsSecret(text) ? masked : text;
}

QString maskToken(const QByteArray &token) {
    return token.isEmpty() ? QString() : masked;
}

} // namespace journalMask
