/*
 * Stores pairs in one list and searches it linearly, which keeps their order and lets repeated
 * keys stand side by side. Lookups go by text key, and conversions to and from QVariantMap trade
 * the order for sorted, unique text keys.
 */
#include "orderedMap.h"

namespace channel {

void OrderedMap::insert(const QVariant &key, const QVariant &value) {
    for (Entry &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

const QVariant *OrderedMap::find(const QString &key) const {
    // Searching from the back makes the last of repeated keys win. The pointer returned leads into
    // m_entries, so it is good only until the map changes.
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        // Compared in place: a copy of every key text costs more than the comparison.
        if (it->first.typeId() == QMetaType::QString &&
            *static_cast<const QString *>(it->first.constData()) == key)
            return &it->second;
    }
    return nullptr;
}

// A missing key and a key holding null look the same here; contains() tells them apart.
QVariant OrderedMap::value(const QString &key) const {
    const QVariant *found = find(key);
    return found ? *found : QVariant();
}

QVariantMap OrderedMap::toVariantMap() const {
    QVariantMap map;
    // Front to back, so a later repeated key overwrites an earlier one, in agreement with find().
    for (const Entry &entry : m_entries) {
        if (entry.first.typeId() == QMetaType::QString)
            map.insert(entry.first.toString(), entry.second);
    }
    return map;
}

// Keys of a QVariantMap are unique, so append() needs no search. The order becomes the sorted key
// order.
OrderedMap OrderedMap::fromVariantMap(const QVariantMap &map) {
    OrderedMap ordered;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        ordered.append(it.key(), it.value());
    return ordered;
}

std::optional<OrderedMap> asOrderedMap(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<OrderedMap>())
        return value.value<OrderedMap>();
    if (value.typeId() == QMetaType::QVariantMap)
        return OrderedMap::fromVariantMap(value.toMap());
    return std::nullopt;
}

} // namespace channel
