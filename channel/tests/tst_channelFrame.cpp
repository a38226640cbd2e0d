// Framing: the worked example both ways, streams cut anywhere, and the frames that break a connection.

#include "frame.h"

#include <QTest>

using channel::Frame;
using channel::FrameKind;
using channel::FrameReader;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const QByteArray kExample = hex("21000000 01 01000000 0b00 666c75747465725f76706e"
                                "07 0c 67657456706e537461747573 00");

} // namespace

class TestChannelFrame : public QObject {
    Q_OBJECT
private slots:
    void workedExampleBothWays();
    void streamCutAnywhere();
    void replyAndEmptyPayload();
    void brokenFrames_data();
    void brokenFrames();
    void oversizedFrameIsNotEncoded();
};

void TestChannelFrame::workedExampleBothWays()
{
    const Frame call = Frame::message(1, QStringLiteral("flutter_vpn"), hex("07 0c 67657456706e537461747573 00"));
    const auto encoded = channel::encodeFrame(call);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().toHex(' '), kExample.toHex(' '));

    FrameReader reader;
    reader.feed(kExample);
    const auto frame = reader.next();
    QVERIFY(frame.ok() && frame.value().has_value());
    QCOMPARE(frame.value()->kind, FrameKind::Message);
    QCOMPARE(frame.value()->id, 1u);
    QCOMPARE(frame.value()->channel, QStringLiteral("flutter_vpn"));
    QCOMPARE(frame.value()->payload, call.payload);
}

// Two frames fed one byte at a time come out whole and in order.
void TestChannelFrame::streamCutAnywhere()
{
    const QByteArray reply = channel::encodeFrame(Frame::reply(9, hex("00 00"))).value();
    const QByteArray stream = kExample + reply;
    FrameReader reader;
    QList<Frame> frames;
    for (char byte : stream) {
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

void TestChannelFrame::replyAndEmptyPayload()
{
    const QByteArray bytes = channel::encodeFrame(Frame::reply(7, {})).value();
    QCOMPARE(bytes.toHex(' '), hex("05000000 02 07000000").toHex(' '));
    FrameReader reader;
    reader.feed(bytes);
    const auto frame = reader.next();
    QVERIFY(frame.ok() && frame.value());
    QVERIFY(frame.value()->payload.isEmpty());
}

void TestChannelFrame::brokenFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("length 4") << hex("04000000 02 000000");
    QTest::newRow("length 0") << hex("00000000");
    QTest::newRow("length over 1 MiB") << hex("01001000");
    QTest::newRow("unknown kind") << hex("05000000 03");
    QTest::newRow("kind 0") << hex("05000000 00 01000000");
    QTest::newRow("message too short for a name") << hex("05000000 01 01000000");
    QTest::newRow("name overruns the frame") << hex("09000000 01 01000000 0500 6869");
    QTest::newRow("name not utf-8") << hex("09000000 01 01000000 0200 c328");
}

void TestChannelFrame::brokenFrames()
{
    QFETCH(QByteArray, bytes);
    FrameReader reader;
    reader.feed(bytes);
    QVERIFY(!reader.next().ok());
    // Once broken, always broken: no resynchronising on later bytes.
    reader.feed(kExample);
    QVERIFY(!reader.next().ok());
}

void TestChannelFrame::oversizedFrameIsNotEncoded()
{
    const QByteArray fits(channel::kMaxFrameLength - 5, 'x');
    QVERIFY(channel::encodeFrame(Frame::reply(1, fits)).ok());
    QVERIFY(!channel::encodeFrame(Frame::reply(1, fits + 'x')).ok());
}

QTEST_GUILESS_MAIN(TestChannelFrame)
#include "tst_channelFrame.moc"
