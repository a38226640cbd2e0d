// Method calls and reply envelopes: the document's vectors both ways, and the malformed forms.

#include "methodCodec.h"

#include <QTest>

using channel::Envelope;

// Holds the method call and envelope codecs to fixed bytes in both directions, then to inputs the
// decoders must refuse. A call is two encoded values in a row, the name as text and the argument.
// An envelope opens with a status byte: 00 is followed by one result, 01 by code, message, details
// and an optional stack trace; no bytes at all mean not implemented. Each value starts with a type
// byte, among them 00 for null, 03 for a 32-bit integer, 06 for a double and 07 for text with its
// length.
Q_DECLARE_METATYPE(channel::Envelope)

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// Envelope::error is given no stack trace, so the field is filled in afterwards; rows built
// without this helper leave it at its default.
Envelope errorWithTrace(QString code, QVariant message, QVariant details, QVariant trace) {
    Envelope envelope = Envelope::error(std::move(code), std::move(message), std::move(details));
    envelope.stackTrace = std::move(trace);
    return envelope;
}

} // namespace

class TestChannelMethodCodec : public QObject {
    Q_OBJECT
private slots:
    void callVectors_data();
    void callVectors();
    void malformedCalls_data();
    void malformedCalls();
    void envelopeVectors_data();
    void envelopeVectors();
    void malformedEnvelopes_data();
    void malformedEnvelopes();
};

// A null argument still takes its 00 byte. In the last row 07 01 78 06 fill offsets 0 to 3, so
// four zero bytes bring the double to offset 8.
void TestChannelMethodCodec::callVectors_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("getVpnStatus") << "getVpnStatus" << QVariant() << hex("07 0c 67657456706e537461747573 00");
    QTest::newRow("listen") << "listen" << QVariant() << hex("07 06 6c697374656e 00");
    QTest::newRow("cancel") << "cancel" << QVariant() << hex("07 06 63616e63656c 00");
    // The argument's alignment carries on from the method name.
    QTest::newRow("aligned argument") << "x" << QVariant(1.5) << hex("07 01 78 06 00000000 000000000000f83f");
}

void TestChannelMethodCodec::callVectors() {
    QFETCH(QString, method);
    QFETCH(QVariant, argument);
    QFETCH(QByteArray, bytes);

    const auto encoded = channel::encodeMethodCall(method, argument);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().toHex(' '), bytes.toHex(' '));

    const auto decoded = channel::decodeMethodCall(bytes);
    QVERIFY(decoded.ok());
    QCOMPARE(decoded.value().method, method);
    QCOMPARE(decoded.value().argument, argument);
}

void TestChannelMethodCodec::malformedCalls_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Empty input is an error for a call, whereas decodeEnvelope reads it as not implemented.
    QTest::newRow("empty") << QByteArray();
    // The name is whole but nothing follows: a missing argument is not taken for null.
    QTest::newRow("name only") << hex("07 06 6c697374656e");
    QTest::newRow("name not text") << hex("03 01000000 00");
    // The call is complete with its null argument, so the decoder must also check that it has used
    // up the input.
    QTest::newRow("trailing byte") << hex("07 06 6c697374656e 00 00");
    QTest::newRow("bad argument") << hex("07 06 6c697374656e 0f");
}

void TestChannelMethodCodec::malformedCalls() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!channel::decodeMethodCall(bytes).ok());
}

void TestChannelMethodCodec::envelopeVectors_data() {
    QTest::addColumn<Envelope>("envelope");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("success text") << Envelope::success(QStringLiteral("connected"))
                                  << hex("00 07 09 636f6e6e6563746564");
    QTest::newRow("success null") << Envelope::success(QVariant()) << hex("00 00");
    // The status byte counts towards alignment: it and the type byte fill offsets 0 and 1, and six
    // zero bytes pad the double to offset 8.
    QTest::newRow("success 1.5") << Envelope::success(1.5) << hex("00 06 000000000000 000000000000f83f");
    // Null message and details are written as 00 each, but an absent stack trace writes nothing,
    // so the envelope ends after the details.
    QTest::newRow("error") << Envelope::error(QStringLiteral("UNAVAILABLE"), QVariant(), QVariant())
                           << hex("01 07 0b 554e415641494c41424c45 00 00");
    QTest::newRow("error event") << Envelope::error(QStringLiteral("TUNNEL_DOWN"), QStringLiteral("lost"),
                                                    QVariant())
                                 << hex("01 07 0b 54554e4e454c5f444f574e 07 04 6c6f7374 00");
    // The integer 7 is 03 and four little-endian bytes, without padding; the trace follows as a
    // fourth value.
    QTest::newRow("error with stack trace")
        << errorWithTrace(QStringLiteral("E"), QVariant(), 7, QStringLiteral("hi"))
        << hex("01 07 01 45 00 03 07000000 07 02 6869");
    QTest::newRow("not implemented") << Envelope::notImplemented() << QByteArray();
}

void TestChannelMethodCodec::envelopeVectors() {
    QFETCH(Envelope, envelope);
    QFETCH(QByteArray, bytes);

    const auto encoded = channel::encodeEnvelope(envelope);
    QVERIFY(encoded.ok());
    QCOMPARE(encoded.value().toHex(' '), bytes.toHex(' '));

    const auto decoded = channel::decodeEnvelope(bytes);
    QVERIFY(decoded.ok());
    const Envelope &got = decoded.value();
    // Fields that the kind does not use are compared too: they must come back as the factory
    // function left them.
    QCOMPARE(got.kind, envelope.kind);
    QCOMPARE(got.result, envelope.result);
    QCOMPARE(got.code, envelope.code);
    QCOMPARE(got.message, envelope.message);
    QCOMPARE(got.details, envelope.details);
    QCOMPARE(got.stackTrace, envelope.stackTrace);
}

void TestChannelMethodCodec::malformedEnvelopes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("status byte 02") << hex("02 00");
    // Compare "success null", which is 00 00: the result has to be present even when it is null.
    QTest::newRow("success without a value") << hex("00");
    QTest::newRow("success with trailing bytes") << hex("00 00 00");
    QTest::newRow("error code not text") << hex("01 03 01000000 00 00");
    // The message may be null or text, as the vectors above show, but not a number.
    QTest::newRow("error message a number") << hex("01 07 01 45 03 01000000 00");
    QTest::newRow("error without details") << hex("01 07 01 45 00");
    QTest::newRow("stack trace a number") << hex("01 07 01 45 00 00 03 01000000");
    // After the code "E" come null message, null details and a null trace; the fourth 00 is one
    // too many.
    QTest::newRow("bytes after the stack trace") << hex("01 07 01 45 00 00 00 00");
    QTest::newRow("undecodable result") << hex("00 0f");
}

void TestChannelMethodCodec::malformedEnvelopes() {
    QFETCH(QByteArray, bytes);
    const auto decoded = channel::decodeEnvelope(bytes);
    QVERIFY(!decoded.ok());
    // The kind matters most for "undecodable result": the fault lies in the value inside, yet the
    // caller must see a malformed envelope.
    QCOMPARE(decoded.error().kind, channel::ErrorKind::MalformedEnvelope);
}

QTEST_GUILESS_MAIN(TestChannelMethodCodec)
#include "tst_channelMethodCodec.moc"
