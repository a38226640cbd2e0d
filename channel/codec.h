#pragma once

// The standard binary codec: one tagged value, little-endian, with float64 scalars and
// multi-byte typed lists aligned to their absolute offset in the whole payload.
//
// QVariant mapping: null = QVariant(); bool; int32 and int64 (both decode to qint32 or
// qint64, encoders pick int32 whenever the value fits); double; QString; QByteArray (byte
// list); QList<qint32>, QList<qint64>, QList<double>, QList<float> (typed lists);
// QVariantList and QStringList (list); OrderedMap and QVariantMap (map; maps decode to
// OrderedMap).

#include "expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

namespace channel {

inline constexpr int kMaxNestingDepth = 64;
// Values one reader decodes in all (a typed list or a text counts as one): a payload of
// a million one-byte nulls must not cost a million list entries.
inline constexpr quint32 kMaxDecodedValues = 10000;

// Appends encoded values to a payload buffer; alignment is computed from the start of
// that buffer, so a writer must be given the whole payload, not a fragment of it.
class ValueWriter {
public:
    explicit ValueWriter(QByteArray &payload) : m_out(payload) {}

    // False for a value the codec cannot carry; the buffer is then left as it was.
    bool write(const QVariant &value);
    // A text, without wrapping it in a QVariant first.
    void write(const QString &text) { writeText(text); }

private:
    bool writeAny(const QVariant &value, int depth);
    void writeInteger(qint64 value);
    void writeDouble(double value);
    void writeText(const QString &text);
    void writeSize(quint32 size);
    void padTo(int alignment);
    template <typename T, typename Wire>
    void writeTypedList(quint8 tag, int alignment, const QList<T> &items);

    QByteArray &m_out;
};

// Reads values from a payload; positions are absolute offsets into it. All the values one
// reader decodes share the kMaxDecodedValues budget.
class ValueReader {
public:
    explicit ValueReader(QByteArrayView payload, qsizetype position = 0) : m_in(payload), m_pos(position) {}

    Expected<QVariant> read();
    qsizetype position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_in.size(); }

private:
    Expected<QVariant> readAny(int depth);
    bool readSize(quint32 &size);
    bool skipPadding(int alignment);
    bool has(quint64 count) const { return count <= quint64(m_in.size() - m_pos); }
    // Takes `count` values from the budget; false when that would overdraw it.
    bool spend(quint64 count);
    template <typename T, typename Wire> Expected<QVariant> readTypedList(int alignment);

    QByteArrayView m_in;
    qsizetype m_pos;
    quint32 m_valuesLeft = kMaxDecodedValues;
};

// One value alone, for the event payloads and tests.
Expected<QByteArray> encodeValue(const QVariant &value);
// Exactly one value: an empty payload is null, trailing bytes are an error.
Expected<QVariant> decodeValue(QByteArrayView payload);

} // namespace channel
