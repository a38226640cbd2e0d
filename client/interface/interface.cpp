/*
 * Builds typed list records from the backend's JSON entries, refusing an entry that is not an
 * object or holds a member of the wrong type.
 */
#include "interface.h"

namespace {
QJsonObject requireObject(const QJsonValue &entry) {
    if (!entry.isObject()) {
        throw MalformedRecord("entry is not an object");
    }
    return entry.toObject();
}

QString textMember(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // object.value() gives Undefined for an absent key, so absent and null both end as "", while a
    // number such as 5 throws below.
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isString()) {
        throw MalformedRecord(std::string("member \"") + key + "\" is not a text");
    }
    return value.toString();
}
} // namespace

ServerItem ServerItem::fromJson(const QJsonValue &entry) {
    const QJsonObject object = requireObject(entry);
    // The values are matched by position: keep them in the struct's declaration order, since
    // swapped texts would still compile.
    return ServerItem{textMember(object, "area"),         textMember(object, "server"),
                      textMember(object, "bandwidth"),    textMember(object, "remark"),
                      textMember(object, "sn"),           textMember(object, "security"),
                      textMember(object, "caCertificate")};
}

RecordItem RecordItem::fromJson(const QJsonValue &entry) {
    const QJsonObject object = requireObject(entry);
    return RecordItem{textMember(object, "time"), textMember(object, "osType"), textMember(object, "srcIp"),
                      textMember(object, "describe")};
}
