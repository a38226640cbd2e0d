#include "eventMessage.h"

namespace {

// The optional fields in their order, as key and member.
struct OptionalField {
    const char *key;
    std::optional<QString> EventMessage::*member;
};

constexpr OptionalField kOptionalFields[] = {
    {"status", &EventMessage::status}, {"sent", &EventMessage::sent},     {"received", &EventMessage::received},
    {"hour", &EventMessage::hour},     {"minute", &EventMessage::minute}, {"second", &EventMessage::second},
    {"log", &EventMessage::log},
};

std::optional<QString> textOrNull(const channel::OrderedMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        throw EventFormatError(QStringLiteral("event key \"%1\" holds a %2, not text").arg(key, QLatin1String(value.typeName())).toStdString());
    return value.toString();
}

} // namespace

EventMessage EventMessage::fromJson(const QVariant &value)
{
    const std::optional<channel::OrderedMap> map = channel::asOrderedMap(value);
    if (!map)
        throw EventFormatError(QStringLiteral("event is a %1, not a map").arg(QLatin1String(value.isValid() ? value.typeName() : "null")).toStdString());

    EventMessage message;
    const std::optional<QString> type = textOrNull(*map, QStringLiteral("type"));
    if (!type)
        throw EventFormatError("event has no \"type\"");
    message.type = *type;
    for (const OptionalField &field : kOptionalFields)
        message.*field.member = textOrNull(*map, QLatin1String(field.key));
    return message;
}

channel::OrderedMap EventMessage::toJson() const
{
    channel::OrderedMap map;
    map.append(QStringLiteral("type"), type);
    for (const OptionalField &field : kOptionalFields) {
        const std::optional<QString> &text = this->*field.member;
        map.append(QLatin1String(field.key), text ? QVariant(*text) : QVariant());
    }
    return map;
}
