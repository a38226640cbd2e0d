#pragma once

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace channel {

// The codec's map: keeps the writer's insertion order, which QVariantMap does not.
class OrderedMap {
public:
    using Entry = std::pair<QVariant, QVariant>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) : m_entries(entries) {}

    // Replaces the value of an equal key in place, or appends the pair.
    void insert(const QVariant &key, const QVariant &value);
    // Appends without looking for an equal key (what a decoder does).
    void append(QVariant key, QVariant value) { m_entries.append({std::move(key), std::move(value)}); }

    bool contains(const QString &key) const { return find(key) != nullptr; }
    // The value under a text key; null when absent. With repeated keys the last one counts.
    QVariant value(const QString &key) const;

    const QList<Entry> &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // Text keys only; pairs under other keys are left out.
    QVariantMap toVariantMap() const;
    static OrderedMap fromVariantMap(const QVariantMap &map);

    friend bool operator==(const OrderedMap &a, const OrderedMap &b) { return a.m_entries == b.m_entries; }

private:
    const QVariant *find(const QString &key) const;

    QList<Entry> m_entries;
};

// The map inside a value, converted from either map type; std::nullopt when it is not a map.
std::optional<OrderedMap> asOrderedMap(const QVariant &value);

} // namespace channel

Q_DECLARE_METATYPE(channel::OrderedMap)
