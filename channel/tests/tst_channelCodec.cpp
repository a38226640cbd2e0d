// Every value vector of the channel document, byte for byte in both directions, and the
// ways a decoder must refuse bytes.

#include "codec.h"
#include "methodCodec.h"
#include "orderedMap.h"

#include <QPoint>
#include <QTest>

using channel::decodeValue;
using channel::encodeValue;
using channel::OrderedMap;

Q_DECLARE_METATYPE(channel::ErrorKind)

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text); // spaces are skipped
}

// For long texts: the hex prefix holds tag and size, and the filler stands for the characters.
QByteArray repeated(const char *prefix, char filler, int count) {
    return hex(prefix) + QByteArray(count, filler);
}

// Equal in value and in type, all the way down.
bool sameValue(const QVariant &a, const QVariant &b) {
    // Needed because QVariant's own comparison converts between number types: an int 5 and a
    // qint64 5 would pass as equal although they decoded differently.
    if (a.metaType() != b.metaType())
        return false;
    // Lists and maps are walked by hand so that the strict type check reaches their elements as
    // well; comparing the containers directly would fall back to the lenient comparison.
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameValue(la[i], lb[i]))
                return false;
        }
        return true;
    }
    if (a.metaType() == QMetaType::fromType<OrderedMap>()) {
        const auto ea = a.value<OrderedMap>().entries(), eb = b.value<OrderedMap>().entries();
        if (ea.size() != eb.size())
            return false;
        for (qsizetype i = 0; i < ea.size(); ++i) {
            if (!sameValue(ea[i].first, eb[i].first) || !sameValue(ea[i].second, eb[i].second))
                return false;
        }
        return true;
    }
    return a == b;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// of the same name without that ending.
class TestChannelCodec : public QObject {
    Q_OBJECT
private slots:
    void vectorsBothWays_data();
    void vectorsBothWays();
    void emptyPayloadIsNull();
    void otherTypesEncode_data();
    void otherTypesEncode();
    void typedListsRoundTripAtEveryOffset();
    void unsupportedTypeIsRefused();
    void malformedIsRefused_data();
    void malformedIsRefused();
    void nestingIsCapped();
    void valueCountIsCapped_data();
    void valueCountIsCapped();
};

void TestChannelCodec::vectorsBothWays_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("null") << QVariant() << hex("00");
    QTest::newRow("true") << QVariant(true) << hex("01");
    QTest::newRow("false") << QVariant(false) << hex("02");
    QTest::newRow("42") << QVariant(42) << hex("03 2a000000");
    QTest::newRow("-1") << QVariant(-1) << hex("03 ffffffff");
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not give an int constant.
    QTest::newRow("int32 min") << QVariant(qint32(-2147483647 - 1)) << hex("03 00000080");
    // The first positive number past int32, hence the other tag and eight bytes instead of four.
    QTest::newRow("2^31") << QVariant(qint64(2147483648LL)) << hex("04 0000008000000000");
    QTest::newRow("-5e9") << QVariant(qint64(-5000000000LL)) << hex("04 000efad5feffffff");
    // The tag sits at offset 0 and the double must start at a multiple of 8, so seven zero bytes
    // lie between them.
    QTest::newRow("1.5 alone") << QVariant(1.5) << hex("06 00000000000000 000000000000f83f");
    // Here the double's tag is at offset 3, which leaves four bytes of padding.
    QTest::newRow("[true, 1.5]") << QVariant(QVariantList{true, 1.5})
                                 << hex("0c 02 01 06 00000000 000000000000f83f");
    // The tag lands on offset 7, so the double follows at 8 with no padding.
    QTest::newRow("[7, 2.5]") << QVariant(QVariantList{7, 2.5})
                              << hex("0c 02 03 07000000 06 0000000000000440");
    QTest::newRow("empty text") << QVariant(QString()) << hex("07 00");
    QTest::newRow("hello") << QVariant(QStringLiteral("hello")) << hex("07 05 68656c6c6f");
    // The size counts UTF-8 bytes, not characters: two characters, six bytes.
    QTest::newRow("chinese") << QVariant(QStringLiteral("连接")) << hex("07 06 e8bf9ee68ea5");
    // Sizes up to 253 take one byte. From 254 on, fe announces a two-byte size, and from 65536 on,
    // ff announces a four-byte one. The rows sit on both sides of each step.
    QTest::newRow("a x 253") << QVariant(QString(253, u'a')) << repeated("07 fd", 'a', 253);
    QTest::newRow("a x 254") << QVariant(QString(254, u'a')) << repeated("07 fe fe00", 'a', 254);
    QTest::newRow("a x 65535") << QVariant(QString(65535, u'a')) << repeated("07 fe ffff", 'a', 65535);
    QTest::newRow("a x 65536") << QVariant(QString(65536, u'a')) << repeated("07 ff 00000100", 'a', 65536);
    // 70000 is 0x11170, stored low byte first as 70 11 01 00.
    QTest::newRow("a x 70000") << QVariant(QString(70000, u'a')) << repeated("07 ff 70110100", 'a', 70000);
    QTest::newRow("[]") << QVariant(QVariantList()) << hex("0c 00");
    QTest::newRow("mixed list") << QVariant(QVariantList{QVariant(), QStringLiteral("ok"), -2, false, 0.25})
                                << hex("0c 05 00 07 02 6f6b 03 feffffff 02 06 0000 000000000000d03f");
    // "type" comes before "status" as inserted; a QVariantMap would have sorted them the other way
    // round.
    QTest::newRow("status event")
        << QVariant::fromValue(OrderedMap{{QStringLiteral("type"), QStringLiteral("status")},
                                          {QStringLiteral("status"), QStringLiteral("connected")}})
        << hex("0d 02 07 04 74797065 07 06 737461747573 07 06 737461747573 07 09 636f6e6e6563746564");
    // Tag and count fill offsets 0 and 1, and two padding bytes bring the first int32 to offset 4.
    // The count is in elements, not bytes.
    QTest::newRow("int32 list") << QVariant::fromValue(QList<qint32>{1, -1})
                                << hex("09 02 0000 01000000 ffffffff");
}

void TestChannelCodec::vectorsBothWays() {
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);

    const auto encoded = encodeValue(value);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().toHex(' '), bytes.toHex(' '));

    // Decodes the expected bytes of the row, not the encoder's output, so each direction is held
    // against the vector on its own.
    const auto decoded = decodeValue(bytes);
    QVERIFY2(decoded.ok(), qPrintable(decoded.ok() ? QString() : decoded.error().detail));
    QVERIFY2(sameValue(decoded.value(), value), decoded.value().typeName());
}

void TestChannelCodec::emptyPayloadIsNull() {
    const auto decoded = decodeValue(QByteArray());
    QVERIFY(decoded.ok());
    QVERIFY(!decoded.value().isValid());
}

void TestChannelCodec::otherTypesEncode_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");

    // Small numbers take the int32 form whatever their C++ type, so this one would come back as an
    // int and cannot stand in the two-way table.
    QTest::newRow("small qint64 as int32") << QVariant(qint64(5)) << hex("03 05000000");
    QTest::newRow("uint above int32") << QVariant(4000000000U) << hex("04 0028 6bee 00000000");
    QTest::newRow("byte list") << QVariant(QByteArray("\x01\x02", 2)) << hex("08 02 0102");
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a")}) << hex("0c 01 07 01 61");
    QTest::newRow("variant map") << QVariant(QVariantMap{{QStringLiteral("k"), 1}})
                                 << hex("0d 01 07 01 6b 03 01000000");
    // The invalid value marks the row as decode-only; otherTypesEncode() expects the text "10" for
    // it.
    QTest::newRow("large int decodes as text") << QVariant() << hex("05 02 3130");
}

void TestChannelCodec::otherTypesEncode() {
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    if (!value.isValid()) { // decode-only row
        const auto decoded = decodeValue(bytes);
        QVERIFY(decoded.ok());
        QCOMPARE(decoded.value(), QVariant(QStringLiteral("10")));
        return;
    }
    const auto encoded = encodeValue(value);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().toHex(' '), bytes.toHex(' '));
}

// Alignment counts from the start of the payload, so the same list has different bytes at
// different offsets; every offset of a typed list must come back as it went in.
void TestChannelCodec::typedListsRoundTripAtEveryOffset() {
    const QList<QVariant> lists{
        QVariant::fromValue(QList<qint32>{1, -7, 2147483647}),
        QVariant::fromValue(QList<qint64>{-5000000000LL, 3}),
        QVariant::fromValue(QList<double>{0.5, -1e300}),
        QVariant::fromValue(QList<float>{1.25f, -2.5f}),
        QVariant::fromValue(QList<double>{}),
        QVariant(3.75),
    };
    for (const QVariant &list : lists) {
        // Each leading true takes one byte, so the tag of the tested value moves from offset 2 to
        // 9 and meets every remainder modulo 8.
        for (int lead = 0; lead < 8; ++lead) {
            QVariantList container;
            for (int i = 0; i < lead; ++i)
                container.append(true);
            container.append(list);
            const auto encoded = encodeValue(container);
            QVERIFY(encoded.ok());
            const auto decoded = decodeValue(encoded.value());
            QVERIFY(decoded.ok());
            QVERIFY2(sameValue(decoded.value(), container), list.typeName());
        }
    }
}

void TestChannelCodec::unsupportedTypeIsRefused() {
    // The unsupported value sits behind a good one inside a list, so the refusal has to travel up
    // from the element to the whole payload.
    const auto encoded = encodeValue(QVariantList{1, QVariant::fromValue(QPoint(1, 2))});
    QVERIFY(!encoded.ok());
    QCOMPARE(encoded.error().kind, channel::ErrorKind::Unsupported);
}

void TestChannelCodec::malformedIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("unknown tag 0f") << hex("0f");
    QTest::newRow("unknown tag ff") << hex("ff");
    QTest::newRow("int32 cut short") << hex("03 2a00");
    QTest::newRow("int64 cut short") << hex("04 00000000");
    // After the tag at offset 0 seven padding bytes are due, but only two bytes remain.
    QTest::newRow("float64 without padding room") << hex("06 0000");
    QTest::newRow("text longer than the bytes") << hex("07 05 6869");
    QTest::newRow("size prefix cut short") << hex("07 fe 01");
    QTest::newRow("huge size") << hex("07 ff ffffffff 61");
    // c3 opens a two-byte sequence, and 28 is not a continuation byte.
    QTest::newRow("invalid utf-8") << hex("07 02 c328");
    // Three int32 elements need twelve bytes and four are there.
    QTest::newRow("typed list past the end") << hex("09 03 0000 01000000");
    // A count of 4294967295 multiplied by an element size of even two bytes no longer fits 32
    // bits.
    QTest::newRow("typed list count overflow") << hex("0a ff ffffffff 0000");
    // A value takes at least one byte, so three values cannot come from the two that remain.
    QTest::newRow("list claims more than remain") << hex("0c 03 00 00");
    QTest::newRow("map claims a billion pairs") << hex("0d ff 00ca9a3b 00 00");
    QTest::newRow("map with a key and no value") << hex("0d 01 07 01 61");
    QTest::newRow("trailing byte") << hex("01 00");
    // Two values in a row make up a method call, but a plain payload holds exactly one.
    QTest::newRow("two values") << hex("03 01000000 03 02000000");
}

void TestChannelCodec::malformedIsRefused() {
    QFETCH(QByteArray, bytes);
    const auto decoded = decodeValue(bytes);
    QVERIFY(!decoded.ok());
    QCOMPARE(decoded.error().kind, channel::ErrorKind::MalformedMessage);
}

void TestChannelCodec::nestingIsCapped() {
    // Depth 1 is the empty list 0c 00, and each further level puts a list of one element around
    // it.
    auto nested = [](int depth) {
        QByteArray bytes;
        for (int i = 1; i < depth; ++i)
            bytes += hex("0c 01");
        return bytes + hex("0c 00");
    };
    constexpr int kDeepest = 64;
    QVERIFY(decodeValue(nested(kDeepest)).ok());
    QVERIFY(!decodeValue(nested(kDeepest + 1)).ok());

    QVariant deep = QVariantList();
    // Starts at depth 1 and wraps 63 times, giving 64 levels. The last check adds the 65th, so
    // encoder and decoder are held to the same cap.
    for (int i = 1; i < kDeepest; ++i)
        deep = QVariantList{deep};
    QVERIFY(encodeValue(deep).ok());
    QVERIFY(!encodeValue(QVariantList{deep}).ok());
}

namespace {

// A list of `count` nulls with every byte present, so only the value budget can refuse it.
QByteArray nullList(quint32 count) {
    // Uses the four-byte size form even for small counts, which keeps the layout the same for
    // every row.
    QByteArray bytes = hex("0c ff");
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((count >> shift) & 0xff);
    return bytes + QByteArray(qsizetype(count), '\0');
}

} // namespace

// The budget counts every value a payload decodes to, the containers included, and is
// checked before a container reserves room for what it claims.
void TestChannelCodec::valueCountIsCapped_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    constexpr quint32 budget = 10000; // values one payload may decode to
    // 9,999 nulls and the list itself make exactly 10,000 values; the next row makes 10,001.
    QTest::newRow("list filling the budget") << nullList(budget - 1) << true;
    QTest::newRow("one value past it") << nullList(budget) << false;
    QTest::newRow("a million nulls") << nullList(1000000) << false;
    // 5,000 pairs are 10,000 values, which would just fit. The map and the list around it bring
    // the sum to 10,002.
    QByteArray pairs = hex("0c 01 0d ff");
    for (int shift = 0; shift < 32; shift += 8)
        pairs += char(((budget / 2) >> shift) & 0xff);
    QTest::newRow("pairs in a list, past it by the containers") << pairs + QByteArray(budget, '\0') << false;
    // Counted as 1 outer list, 100 inner lists and 9,900 nulls. No single list comes near the
    // limit, so the count must run across containers.
    QByteArray spread = hex("0c fe 6400"); // 100 lists of 99 nulls: 10,001 values
    for (int i = 0; i < 100; ++i)
        spread += hex("0c 63") + QByteArray(99, '\0');
    QTest::newRow("spread over many small lists") << spread << false;
}

void TestChannelCodec::valueCountIsCapped() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    const auto decoded = decodeValue(bytes);
    QCOMPARE(decoded.ok(), decodes);
    if (!decodes)
        QCOMPARE(decoded.error().kind, channel::ErrorKind::MalformedMessage);

    // A method call's name and argument share one budget.
    const QByteArray call = hex("07 01 61") + bytes;
    QVERIFY(!channel::decodeMethodCall(call).ok());
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChannelCodec)
#include "tst_channelCodec.moc"
