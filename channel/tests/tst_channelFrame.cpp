// Framing: the worked example both ways, streams cut anywhere, and the frames that break a connection.

#include "frame.h"

#include <QTest>

using channel::Frame;
using channel::FrameKind;
using channel::FrameReader;

// Checks channel::encodeFrame and FrameReader against bytes written out by hand, so a mistake the
// two share cannot hide. On the wire a frame is a little-endian 32-bit length, a kind byte (01
// message, 02 reply), a 32-bit id, for a message a 16-bit name length and the name, and then the
// payload; the length counts what follows it. The reader is fed bytes and then asked with next(),
// which answers with a frame, with nothing yet, or with an error. Registering the metatype lets a
// Frame travel as a test table column.
Q_DECLARE_METATYPE(channel::Frame)

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the strings merely group the
// fields.
QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Length 0x21 is 33: kind 1, id 4, name length 2, name 11 and payload 15.
const QByteArray kExample = hex("21000000 01 01000000 0b00 666c75747465725f76706e"
                                "07 0c 67657456706e537461747573 00");

// The event channel's name, "flutter_vpn_eventchannel", 24 bytes.
const char *const kEventChannelHex = "666c75747465725f76706e5f6576656e746368616e6e656c";

// The largest frame: its length field says 1 MiB, a reply's 5 header bytes and the payload.
constexpr qsizetype kLargestFrameLength = 1024 * 1024;

} // namespace

class TestChannelFrame : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the rows for a test through the slot of the same name plus _data, so the two
    // must be renamed together.
    void vectorsBothWays_data();
    void vectorsBothWays();
    void streamCutAnywhere();
    void largestFrameBothWays();
    void brokenFrames_data();
    void brokenFrames();
};

void TestChannelFrame::vectorsBothWays_data() {
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("call") << Frame::message(1, QStringLiteral("flutter_vpn"),
                                            hex("07 0c 67657456706e537461747573 00"))
                          << kExample;
    // A reply has no name field: 5 bytes of kind and id plus 12 of payload give 0x11, or 17.
    QTest::newRow("reply") << Frame::reply(9, hex("00 07 09 636f6e6e6563746564"))
                           << hex("11000000 02 09000000 00 07 09 636f6e6e6563746564");
    QTest::newRow("empty reply") << Frame::reply(7, {}) << hex("05000000 02 07000000");
    // Here an event is a message with id 0. Length 0x2e is 46: 7 fixed bytes, the 24-byte name and
    // 15 of payload.
    QTest::newRow("event") << Frame::message(0, QStringLiteral("flutter_vpn_eventchannel"),
                                             hex("00 0d 01 07 04 74797065 07 04 666c6f77"))
                           << hex("2e000000 01 00000000 1800") + hex(kEventChannelHex) +
                                  hex("00 0d 01 07 04 74797065 07 04 666c6f77");
    QTest::newRow("error event") << Frame::message(0, QStringLiteral("flutter_vpn_eventchannel"),
                                                   hex("01 07 0b 54554e4e454c5f444f574e 07 04 6c6f7374 00"))
                                 << hex("34000000 01 00000000 1800") + hex(kEventChannelHex) +
                                        hex("01 07 0b 54554e4e454c5f444f574e 07 04 6c6f7374 00");
    // The id is the 32-bit maximum. The name length stays on the wire even when it is zero, so the
    // shortest message has length 7, against 5 for a reply.
    QTest::newRow("empty name, empty payload")
        << Frame::message(4294967295u, QString(), {}) << hex("07000000 01 ffffffff 0000");
}

void TestChannelFrame::vectorsBothWays() {
    QFETCH(Frame, frame);
    QFETCH(QByteArray, bytes);

    const auto encoded = channel::encodeFrame(frame);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().toHex(' '), bytes.toHex(' '));

    FrameReader reader;
    reader.feed(bytes);
    const auto read = reader.next();
    // ok() alone is not enough: next() also succeeds, without a value, while a frame is
    // incomplete, and the lines below dereference that value.
    QVERIFY(read.ok() && read.value().has_value());
    QCOMPARE(read.value()->kind, frame.kind);
    QCOMPARE(read.value()->id, frame.id);
    QCOMPARE(read.value()->channel, frame.channel);
    QCOMPARE(read.value()->payload.toHex(' '), frame.payload.toHex(' '));
    QCOMPARE(reader.buffered(), 0);
}

// Two frames fed one byte at a time come out whole and in order.
void TestChannelFrame::streamCutAnywhere() {
    // The second frame is a reply, so its last 0000 is two bytes of payload and not an empty name:
    // 5 + 2 gives length 7.
    const QByteArray stream = kExample + hex("07000000 02 09000000 0000");
    FrameReader reader;
    QList<Frame> frames;
    for (char byte : stream) {
        // The view points at the loop variable, which changes on the next pass, so the reader has
        // to copy what it keeps.
        reader.feed(QByteArrayView(&byte, 1));
        for (;;) {
            auto next = reader.next();
            QVERIFY(next.ok());
            if (!next.value())
                break;
            frames.append(*next.value());
        }
    }
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0].id, 1u);
    QCOMPARE(frames[1].kind, FrameKind::Reply);
    QCOMPARE(frames[1].id, 9u);
    QCOMPARE(frames[1].payload, hex("00 00"));
    QCOMPARE(reader.buffered(), 0);
}

// A frame of exactly the largest length goes both ways; one byte more is neither written nor read.
void TestChannelFrame::largestFrameBothWays() {
    // The 5 bytes taken off are the reply's kind and id, which the length field counts along with
    // the payload.
    const QByteArray payload(kLargestFrameLength - 5, 'x');
    const auto encoded = channel::encodeFrame(Frame::reply(1, payload));
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().size(), 4 + kLargestFrameLength);
    // 1 MiB is 0x00100000, which reads 00 00 10 00 in little-endian order.
    QCOMPARE(encoded.value().left(9).toHex(' '), hex("00001000 02 01000000").toHex(' '));

    FrameReader reader;
    reader.feed(hex("00001000 02 01000000") + payload);
    const auto read = reader.next();
    QVERIFY(read.ok() && read.value().has_value());
    QCOMPARE(read.value()->payload.size(), payload.size());

    QVERIFY(!channel::encodeFrame(Frame::reply(1, payload + 'x')).ok());
    FrameReader over;
    // The length is 0x00100001 and no payload follows: the reader must refuse on the header, not
    // wait for the rest to arrive.
    over.feed(hex("01001000 02 01000000"));
    QVERIFY(!over.next().ok());
}

// Several rows stop before the frame they announce is complete. They must fail on the bytes
// present, because waiting for more counts as success in next().
void TestChannelFrame::brokenFrames_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("length 4") << hex("04000000 02 000000");
    QTest::newRow("length 0") << hex("00000000");
    QTest::newRow("length over 1 MiB") << hex("01001000");
    QTest::newRow("unknown kind") << hex("05000000 03");
    QTest::newRow("kind 0") << hex("05000000 00 01000000");
    // Five bytes would do for a reply, but a message needs two more for its name length.
    QTest::newRow("message too short for a name") << hex("05000000 01 01000000");
    // Length 9 leaves two bytes for the name, while the name length claims five.
    QTest::newRow("name overruns the frame") << hex("09000000 01 01000000 0500 6869");
    // c3 opens a two-byte UTF-8 sequence, and 28 cannot continue one.
    QTest::newRow("name not utf-8") << hex("09000000 01 01000000 0200 c328");
}

void TestChannelFrame::brokenFrames() {
    QFETCH(QByteArray, bytes);
    FrameReader reader;
    reader.feed(bytes);
    QVERIFY(!reader.next().ok());
    // Once broken, always broken: no resynchronising on later bytes.
    reader.feed(kExample);
    // kExample decodes in a fresh reader, as the "call" row shows, so a failure here comes from
    // the state this reader kept.
    QVERIFY(!reader.next().ok());
}

QTEST_GUILESS_MAIN(TestChannelFrame)
#include "tst_channelFrame.moc"
