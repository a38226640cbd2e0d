/*
 * Turns a host event's map into an EventMessage and back, with one table of keys and members
 * driving both directions. Reading first collects pointers to the values and checks them
 * afterwards, so only the entries that count can fail. An absent optional field becomes null and
 * is written back as its key with a null value, while a missing type or a value that is not text
 * throws EventFormatError.
 */
#include "eventMessage.h"

#include "channelNames.h"

#include <array>

namespace names = channel::names;

namespace {

// The optional fields in their order, as key and member.
struct OptionalField {
    QLatin1StringView key;
    std::optional<QString> EventMessage::*member;
};

// The row order is also the order in which toJson writes the keys, and the row index links a key
// to its found value in fromJson. A field without a row is neither read nor written.
constexpr OptionalField kOptionalFields[] = {
    {names::kStatusKey, &EventMessage::status},
    {names::kFlowSent, &EventMessage::sent},
    {names::kFlowReceived, &EventMessage::received},
    {names::kDurationHour, &EventMessage::hour},
    {names::kDurationMinute, &EventMessage::minute},
    {names::kDurationSecond, &EventMessage::second},
    {names::kLogLine, &EventMessage::log},
    {names::kFailureCode, &EventMessage::code},
    {names::kFailureMessage, &EventMessage::message},
    {names::kChallengeText, &EventMessage::text},
    {names::kChallengeEcho, &EventMessage::echo},
    {names::kProxyKind, &EventMessage::proxy},
    {names::kProxyServer, &EventMessage::server},
    {names::kProxyPort, &EventMessage::port},
    {names::kProxyRetry, &EventMessage::retry},
};

// The text of a found value; null when the key is absent or holds null.
std::optional<QString> textOrNull(const QVariant *value, const QString &key) {
    if (!value || !value->isValid())
        return std::nullopt;
    // Nothing is converted: a number 5 throws instead of becoming "5". An empty text passes and
    // stays distinct from null.
    if (value->typeId() != QMetaType::QString)
        throw EventFormatError(QStringLiteral("event key \"%1\" holds a %2, not text")
                                   .arg(key, QLatin1String(value->typeName()))
                                   .toStdString());
    return value->toString();
}

// The keys as texts, made once: every event is looked up by all of them.
const std::array<QString, std::size(kOptionalFields)> &optionalKeys() {
    static const auto keys = [] {
        std::array<QString, std::size(kOptionalFields)> texts;
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = kOptionalFields[i].key.toString();
        return texts;
    }();
    return keys;
}

} // namespace

EventMessage EventMessage::fromJson(const QVariant &value) {
    // The map must outlive the pointers taken into its entries below.
    const std::optional<channel::OrderedMap> map = channel::asOrderedMap(value);
    if (!map)
        throw EventFormatError(QStringLiteral("event is a %1, not a map")
                                   .arg(QLatin1String(value.isValid() ? value.typeName() : "null"))
                                   .toStdString());

    EventMessage message;
    static const QString typeKey = names::kEventType.toString();
    const auto &keys = optionalKeys();
    // One pass over the entries; with a repeated key the last one counts.
    const QVariant *typeValue = nullptr;
    std::array<const QVariant *, std::size(kOptionalFields)> values{};
    for (const channel::OrderedMap::Entry &entry : map->entries()) {
        // This check also makes the cast below valid, as constData is untyped.
        if (entry.first.typeId() != QMetaType::QString)
            continue;
        const QString &key = *static_cast<const QString *>(entry.first.constData());
        if (key == typeKey) {
            typeValue = &entry.second;
            continue;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (key == keys[i]) {
                // Overwriting leaves an earlier duplicate unchecked: a sent value of 5 followed by
                // "7" yields "7" without an error. A key that matches no row is ignored.
                values[i] = &entry.second;
                break;
            }
        }
    }
    // Checked before the optional fields, so an event without a type fails for that reason first.
    const std::optional<QString> type = textOrNull(typeValue, typeKey);
    if (!type)
        throw EventFormatError("event has no \"type\"");
    message.type = *type;
    for (std::size_t i = 0; i < keys.size(); ++i)
        message.*kOptionalFields[i].member = textOrNull(values[i], keys[i]);
    return message;
}

channel::OrderedMap EventMessage::toJson() const {
    channel::OrderedMap map;
    map.append(names::kEventType.toString(), type);
    for (const OptionalField &field : kOptionalFields) {
        const std::optional<QString> &text = this->*field.member;
        map.append(field.key.toString(), text ? QVariant(*text) : QVariant());
    }
    return map;
}
