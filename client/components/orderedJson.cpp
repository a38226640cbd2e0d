#include "orderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One JSON value as text, escaped by Qt: the single element of a compact array, brackets cut.
QByteArray valueText(const QJsonValue &value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray orderedJson(const QJsonObject &object, const QStringList &order) {
    QStringList keys;
    for (const QString &key : order) {
        if (object.contains(key))
            keys << key;
    }
    for (const QString &key : object.keys()) {
        if (!keys.contains(key))
            keys << key;
    }
    QByteArray text = "{";
    for (const QString &key : std::as_const(keys)) {
        if (text.size() > 1)
            text += ',';
        text += valueText(key) + ':' + valueText(object.value(key));
    }
    return text + '}';
}
