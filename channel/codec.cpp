/*
 * Turns a QVariant into tagged bytes and back. ValueWriter appends to the caller's buffer and
 * ValueReader walks a view of the payload; both recurse through lists and maps, passing the depth
 * down so that nesting stops at kMaxNestingDepth. Padding depends on the offset from the payload's
 * first byte, so both sides must count from the same place. The reader checks that bytes remain
 * before it takes them and gives up with an Error at the first problem. encodeValue and
 * decodeValue wrap the two for a payload that is a single value.
 */
#include "codec.h"

#include "asciiText.h"
#include "littleEndian.h"
#include "orderedMap.h"
#include "sharedTexts.h"

#include <QStringDecoder>
#include <QtEndian>

#include <bit>
#include <limits>

namespace channel {

namespace {

// These numbers are the wire format: changing one breaks every peer that still uses the old one. A
// tag that is not listed ends the decoding with an error.
enum Tag : quint8 {
    Null = 0x00,
    True = 0x01,
    False = 0x02,
    Int32 = 0x03,
    Int64 = 0x04,
    // Accepted by the reader, which returns it as a QString, but not written by ValueWriter.
    LargeInt = 0x05,
    Float64 = 0x06,
    Text = 0x07,
    ByteList = 0x08,
    Int32List = 0x09,
    Int64List = 0x0A,
    Float64List = 0x0B,
    List = 0x0C,
    Map = 0x0D,
    Float32List = 0x0E,
};

// The address need not be aligned for T, which matters because scalars such as int32 follow their
// tag without padding.
template <typename T> T readLittleEndian(const char *at) {
    return qFromLittleEndian<T>(at);
}

Error malformed(const char *why) {
    return Error{ErrorKind::MalformedMessage,
                 QStringLiteral("malformed message: %1").arg(QLatin1String(why))};
}

// Float lists travel as their IEEE-754 bit patterns.
template <typename T> struct WireOf;
template <> struct WireOf<qint32> { using type = quint32; };
template <> struct WireOf<qint64> { using type = quint64; };
template <> struct WireOf<float> { using type = quint32; };
template <> struct WireOf<double> { using type = quint64; };

} // namespace

// ---- writing ----

bool ValueWriter::write(const QVariant &value) {
    // A container writes its tag and count before its items, so an item that cannot be carried is
    // found only after bytes have gone out. The remembered size lets all of them be cut off again.
    const qsizetype before = m_out.size();
    if (writeAny(value, 0))
        return true;
    m_out.truncate(before);
    return false;
}

// One byte up to 253; 254 and 255 are markers for the longer forms. So 253 is written FD, 254 is
// FE FE 00 and 65536 is FF 00 00 01 00.
void ValueWriter::writeSize(quint32 size) {
    if (size < 254) {
        m_out.append(char(size));
    } else if (size <= 0xFFFF) {
        m_out.append(char(0xFE));
        appendLittleEndian<quint16>(m_out, quint16(size));
    } else {
        m_out.append(char(0xFF));
        appendLittleEndian<quint32>(m_out, size);
    }
}

// With 9 bytes in the buffer and an alignment of 8 the remainder is 1, so 7 zero bytes are added
// and the next item starts at 16.
void ValueWriter::padTo(int alignment) {
    const qsizetype remainder = m_out.size() % alignment;
    if (remainder != 0)
        m_out.append(alignment - remainder, '\0');
}

// Integers are not padded, and the reader expects them right after the tag. 2147483647 takes five
// bytes in all, 2147483648 takes nine.
void ValueWriter::writeInteger(qint64 value) {
    if (value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max()) {
        m_out.append(char(Int32));
        appendLittleEndian<qint32>(m_out, qint32(value));
    } else {
        m_out.append(char(Int64));
        appendLittleEndian<qint64>(m_out, value);
    }
}

void ValueWriter::writeDouble(double value) {
    m_out.append(char(Float64));
    // The padding goes between the tag and the number, since the reader must see the tag to know
    // that padding follows.
    padTo(8);
    appendLittleEndian<quint64>(m_out, std::bit_cast<quint64>(value));
}

void ValueWriter::writeText(const QString &text) {
    // For ASCII the number of characters is also the number of bytes, so the size is known before
    // anything is converted. At 254 the size no longer fits in one byte, and the general way below
    // takes over.
    if (text.size() < 254 && isAscii(text)) { // the usual name or state: tag, one size byte, the text
        const qsizetype at = m_out.size();
        m_out.resize(at + 2 + text.size());
        // The pointer is taken after the resize, which may move the buffer.
        char *out = m_out.data() + at;
        out[0] = char(Text);
        out[1] = char(text.size());
        copyAscii(text, out + 2);
        return;
    }
    m_out.append(char(Text));
    if (isAscii(text)) {
        writeSize(quint32(text.size()));
        const qsizetype at = m_out.size();
        m_out.resize(at + text.size());
        copyAscii(text, m_out.data() + at);
        return;
    }
    // The size on the wire counts UTF-8 bytes, not characters, so the conversion has to come
    // first: a text of one "é" has size 2.
    const QByteArray utf8 = text.toUtf8();
    writeSize(quint32(utf8.size()));
    m_out.append(utf8);
}

// The size counts items, not bytes. Two int64 values at offset 0 give a tag, a size byte, 6 bytes
// of padding and 16 bytes of data, 24 in all. An empty list is padded too, and the reader skips
// that padding before it looks at the items.
template <typename T, typename Wire>
void ValueWriter::writeTypedList(quint8 tag, int alignment, const QList<T> &items) {
    m_out.append(char(tag));
    writeSize(quint32(items.size()));
    padTo(alignment);
    for (T item : items)
        appendLittleEndian<Wire>(m_out, std::bit_cast<Wire>(item));
}

// On false the buffer may hold part of the value; only write() cleans that up, so nothing else
// should call this without doing the same.
bool ValueWriter::writeAny(const QVariant &value, int depth) {
    const QMetaType type = value.metaType();
    // A null QString does not end up here: its QVariant is valid, so it goes out as an empty text.
    if (!value.isValid() || type.id() == QMetaType::Nullptr) {
        m_out.append(char(Null));
        return true;
    }
    switch (type.id()) {
    case QMetaType::Bool:
        m_out.append(char(value.toBool() ? True : False));
        return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writeInteger(value.toLongLong());
        return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The wire has no unsigned type. A larger value would turn negative in toLongLong(), so it
        // is refused instead.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return false;
        writeInteger(value.toLongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        writeDouble(value.toDouble());
        return true;
    case QMetaType::QString:
        writeText(value.toString());
        return true;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        m_out.append(char(ByteList));
        writeSize(quint32(bytes.size()));
        m_out.append(bytes);
        return true;
    }
    default:
        break;
    }

    // The typed lists have no constant in QMetaType's enum to use as a case label, so they are
    // compared by type.
    if (type == QMetaType::fromType<QList<qint32>>()) {
        writeTypedList<qint32, quint32>(Int32List, 4, value.value<QList<qint32>>());
        return true;
    }
    if (type == QMetaType::fromType<QList<qint64>>()) {
        writeTypedList<qint64, quint64>(Int64List, 8, value.value<QList<qint64>>());
        return true;
    }
    if (type == QMetaType::fromType<QList<double>>()) {
        writeTypedList<double, quint64>(Float64List, 8, value.value<QList<double>>());
        return true;
    }
    if (type == QMetaType::fromType<QList<float>>()) {
        writeTypedList<float, quint32>(Float32List, 4, value.value<QList<float>>());
        return true;
    }
    const bool isList = type.id() == QMetaType::QVariantList || type.id() == QMetaType::QStringList;
    const std::optional<OrderedMap> map = isList ? std::nullopt : asOrderedMap(value);
    // Containers may sit at depths 0 to 63, and scalars one level deeper. readAny applies the same
    // test, so the two limits must change together.
    if ((isList || map) && depth >= kMaxNestingDepth)
        return false;
    if (isList) {
        // A QStringList becomes a list of QVariants here, so both kinds of list take the same
        // path.
        const QVariantList items = value.toList();
        m_out.append(char(List));
        writeSize(quint32(items.size()));
        for (const QVariant &item : items) {
            if (!writeAny(item, depth + 1))
                return false;
        }
        return true;
    }
    if (map) {
        m_out.append(char(Map));
        writeSize(quint32(map->size()));
        for (const OrderedMap::Entry &entry : map->entries()) {
            // Keys are written as full values of their own, so they may be of any type the codec
            // carries, not just texts.
            if (!writeAny(entry.first, depth + 1) || !writeAny(entry.second, depth + 1))
                return false;
        }
        return true;
    }
    return false;
}

// ---- reading ----

bool ValueReader::readSize(quint32 &size) {
    if (!has(1))
        return false;
    const quint8 first = quint8(m_in[m_pos++]);
    if (first < 254) {
        size = first;
    } else if (first == 254) {
        if (!has(2))
            return false;
        size = readLittleEndian<quint16>(m_in.data() + m_pos);
        m_pos += 2;
    } else {
        if (!has(4))
            return false;
        size = readLittleEndian<quint32>(m_in.data() + m_pos);
        m_pos += 4;
    }
    return true;
}

// Compared before subtracting, so the unsigned budget cannot wrap round to a huge number.
bool ValueReader::spend(quint64 count) {
    if (count > m_valuesLeft)
        return false;
    m_valuesLeft -= quint32(count);
    return true;
}

// The skipped bytes are not looked at, so they need not be zero. At position 9 with an alignment
// of 8, 7 bytes are passed over.
bool ValueReader::skipPadding(int alignment) {
    const qsizetype remainder = m_pos % alignment;
    if (remainder == 0)
        return true;
    if (!has(quint64(alignment - remainder)))
        return false;
    m_pos += alignment - remainder;
    return true;
}

template <typename T, typename Wire> Expected<QVariant> ValueReader::readTypedList(int alignment) {
    quint32 count = 0;
    if (!readSize(count) || !skipPadding(alignment))
        return malformed("typed list runs past the end");
    // The product is made in 64 bits, where a u32 count times 8 cannot overflow. The check comes
    // before reserve(), so a false count cannot claim memory that the payload does not back with
    // bytes.
    if (!has(quint64(count) * sizeof(Wire)))
        return malformed("typed list runs past the end");
    QList<T> items;
    items.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        items.append(std::bit_cast<T>(readLittleEndian<Wire>(m_in.data() + m_pos)));
        m_pos += sizeof(Wire);
    }
    return QVariant::fromValue(items);
}

Expected<QVariant> ValueReader::read() {
    return readAny(0);
}

Expected<QVariant> ValueReader::readAny(int depth) {
    if (!has(1))
        return malformed("value expected, bytes ran out");
    // Containers, map keys and map values each cost one, as does a whole typed list. A list of
    // 9999 nulls just fits the budget: one for the list, the rest for its items.
    if (!spend(1))
        return malformed("more values than a payload may hold");
    const quint8 tag = quint8(m_in[m_pos++]);
    switch (tag) {
    case Null:
        return QVariant();
    case True:
        return QVariant(true);
    case False:
        return QVariant(false);
    case Int32:
        if (!has(4))
            return malformed("int32 runs past the end");
        m_pos += 4;
        return QVariant(readLittleEndian<qint32>(m_in.data() + m_pos - 4));
    case Int64:
        if (!has(8))
            return malformed("int64 runs past the end");
        m_pos += 8;
        return QVariant(readLittleEndian<qint64>(m_in.data() + m_pos - 8));
    case Float64:
        if (!skipPadding(8) || !has(8))
            return malformed("float64 runs past the end");
        m_pos += 8;
        return QVariant(std::bit_cast<double>(readLittleEndian<quint64>(m_in.data() + m_pos - 8)));
    case LargeInt:
    case Text:
    case ByteList: {
        quint32 size = 0;
        if (!readSize(size) || !has(size))
            return malformed("text or byte list runs past the end");
        const QByteArrayView bytes = m_in.sliced(m_pos, size);
        m_pos += size;
        if (tag == ByteList)
            return QVariant(bytes.toByteArray());
        // A text that is found here shares the data of an existing QString instead of allocating a
        // new one.
        if (const QString *known = sharedText(bytes))
            return QVariant(*known);
        if (isAscii(bytes))
            return QVariant(QString::fromLatin1(bytes));
        // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold
        // it back for a next call that never comes.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return malformed("text is not valid UTF-8");
        return QVariant(std::move(text));
    }
    case Int32List:
        return readTypedList<qint32, quint32>(4);
    case Int64List:
        return readTypedList<qint64, quint64>(8);
    case Float64List:
        return readTypedList<double, quint64>(8);
    case Float32List:
        return readTypedList<float, quint32>(4);
    case List:
    case Map: {
        // Checked before going down a level, so a payload of nested list tags cannot use up the
        // stack.
        if (depth >= kMaxNestingDepth)
            return malformed("nesting too deep");
        quint32 count = 0;
        if (!readSize(count))
            return malformed("size runs past the end");
        // A map's size counts pairs. Doubling in 64 bits matters: 0x80000000 pairs would come out
        // as 0 in 32 bits and pass both checks below.
        const quint64 values = tag == Map ? quint64(count) * 2 : count;
        if (!has(values)) // every value takes at least its tag byte
            return malformed("container claims more values than bytes remain");
        // This only compares. The items take their share of the budget one by one in readAny, so
        // spending it here would charge them twice.
        if (values > m_valuesLeft) // before reserving room for them
            return malformed("more values than a payload may hold");
        if (tag == List) {
            QVariantList items;
            items.reserve(count);
            for (quint32 i = 0; i < count; ++i) {
                // The first item that fails ends the whole decoding; the items read so far are
                // dropped with the list.
                Expected<QVariant> item = readAny(depth + 1);
                if (!item)
                    return item;
                items.append(std::move(item).value());
            }
            return QVariant(std::move(items));
        }
        OrderedMap map;
        for (quint32 i = 0; i < count; ++i) {
            Expected<QVariant> key = readAny(depth + 1);
            if (!key)
                return key;
            Expected<QVariant> item = readAny(depth + 1);
            if (!item)
                return item;
            map.append(std::move(key).value(), std::move(item).value());
        }
        return QVariant::fromValue(std::move(map));
    }
    default:
        return malformed("unknown type tag");
    }
}

// ---- whole payloads ----

Expected<QByteArray> encodeValue(const QVariant &value) {
    // Starting from an empty buffer makes the payload's offsets begin at 0, as the padding needs.
    QByteArray payload;
    if (!ValueWriter(payload).write(value))
        return Error{ErrorKind::Unsupported,
                     QStringLiteral("the codec cannot carry a %1").arg(QLatin1String(value.typeName()))};
    return payload;
}

Expected<QVariant> decodeValue(QByteArrayView payload) {
    if (payload.isEmpty())
        return QVariant();
    ValueReader reader(payload);
    Expected<QVariant> value = reader.read();
    // read() stops after one value and does not mind what follows, so the check for leftover bytes
    // belongs here.
    if (value && !reader.atEnd())
        return malformed("bytes left after the value");
    return value;
}

} // namespace channel
