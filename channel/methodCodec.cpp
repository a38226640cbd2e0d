/*
 * Builds and parses the payloads of method calls and of their replies, one level above the value
 * codec. A call is two values in a row, the method name and the argument. A reply is either no
 * bytes or a status byte followed by values: 0 and the result, or 1 and the code, message, details
 * and an optional stack trace. Encoders run one writer, and decoders one reader, over the whole
 * payload, because the padding of numbers depends on their offset from its start. Failures come
 * back as an Error inside Expected.
 */
#include "methodCodec.h"

#include "codec.h"

namespace channel {

namespace {

// Room for a call or a reply without arguments to speak of: no regrowth while writing them.
constexpr qsizetype kUsualPayload = 64;

// Wraps the reader's own detail text, so a value that is broken inside a reply is reported as
// MalformedEnvelope. decodeMethodCall() passes reader errors on unchanged instead.
Error malformedEnvelope(const QString &why) {
    return Error{ErrorKind::MalformedEnvelope, QStringLiteral("malformed envelope: %1").arg(why)};
}

// An invalid QVariant stands for null here. A QVariant holding a null QString is valid and counts
// as text.
bool isTextOrNull(const QVariant &value) {
    return !value.isValid() || value.typeId() == QMetaType::QString;
}

// Names the type of the value handed in, not of the nested one that failed: a QPoint inside a list
// is reported as the list's type.
Error unsupported(const QVariant &value) {
    return Error{ErrorKind::Unsupported,
                 QStringLiteral("the codec cannot carry a %1").arg(QLatin1String(value.typeName()))};
}

} // namespace

Envelope Envelope::success(QVariant value) {
    Envelope envelope;
    envelope.kind = Kind::Success;
    envelope.result = std::move(value);
    return envelope;
}

Envelope Envelope::error(QString errorCode, QVariant errorMessage, QVariant errorDetails) {
    Envelope envelope;
    envelope.kind = Kind::Error;
    envelope.code = std::move(errorCode);
    envelope.message = std::move(errorMessage);
    envelope.details = std::move(errorDetails);
    return envelope;
}

// The method "a" with argument 42 becomes 07 01 61 03 2a000000. When the argument is refused, the
// half-written payload is dropped with the local.
Expected<QByteArray> encodeMethodCall(const QString &method, const QVariant &argument) {
    QByteArray payload;
    payload.reserve(kUsualPayload);
    ValueWriter writer(payload);
    writer.write(method);
    if (!writer.write(argument))
        return unsupported(argument);
    return payload;
}

Expected<MethodCall> decodeMethodCall(QByteArrayView payload) {
    ValueReader reader(payload);
    Expected<QVariant> method = reader.read();
    if (!method)
        return method.error();
    // A null name is refused here too, since an invalid QVariant has no QString type.
    if (method.value().typeId() != QMetaType::QString)
        return Error{ErrorKind::MalformedMessage,
                     QStringLiteral("malformed message: method name is not text")};
    Expected<QVariant> argument = reader.read();
    if (!argument)
        return argument.error();
    if (!reader.atEnd())
        return Error{ErrorKind::MalformedMessage,
                     QStringLiteral("malformed message: bytes left after the argument")};
    return MethodCall{method.value().toString(), std::move(argument).value()};
}

Expected<QByteArray> encodeEnvelope(const Envelope &envelope) {
    QByteArray payload;
    payload.reserve(kUsualPayload);
    ValueWriter writer(payload);
    switch (envelope.kind) {
    // No status byte at all: decodeEnvelope() recognises this case by the empty payload alone.
    case Envelope::Kind::NotImplemented:
        return payload;
    case Envelope::Kind::Success:
        // The status byte moves the value to offset 1, which changes padding. A result of 1.5 has
        // its tag at offset 1 and six zero bytes, so that the number starts at offset 8.
        payload.append('\0');
        if (!writer.write(envelope.result))
            return unsupported(envelope.result);
        return payload;
    case Envelope::Kind::Error:
        payload.append('\1');
        writer.write(envelope.code);
        if (!isTextOrNull(envelope.message))
            return unsupported(envelope.message);
        writer.write(envelope.message);
        if (!writer.write(envelope.details))
            return unsupported(envelope.details);
        // A null trace is left out rather than written, so a reply that carried an explicit null
        // decodes and encodes again one value shorter.
        if (envelope.stackTrace.isValid()) {
            if (!isTextOrNull(envelope.stackTrace))
                return unsupported(envelope.stackTrace);
            writer.write(envelope.stackTrace);
        }
        return payload;
    }
    return payload;
}

Expected<Envelope> decodeEnvelope(QByteArrayView payload) {
    if (payload.isEmpty())
        return Envelope::notImplemented();

    const char status = payload.front();
    // Starts at offset 1 of the full payload instead of on a slice without the status byte, so
    // that offsets, and with them the padding, agree with encodeEnvelope().
    ValueReader reader(payload, 1);
    if (status == 0) {
        Expected<QVariant> result = reader.read();
        if (!result)
            return malformedEnvelope(result.error().detail);
        if (!reader.atEnd())
            return malformedEnvelope(QStringLiteral("bytes left after the result"));
        return Envelope::success(std::move(result).value());
    }
    if (status != 1)
        return malformedEnvelope(QStringLiteral("unknown status byte"));

    Envelope envelope;
    envelope.kind = Envelope::Kind::Error;
    Expected<QVariant> code = reader.read();
    if (!code)
        return malformedEnvelope(code.error().detail);
    if (code.value().typeId() != QMetaType::QString)
        return malformedEnvelope(QStringLiteral("error code is not text"));
    envelope.code = code.value().toString();

    Expected<QVariant> message = reader.read();
    if (!message)
        return malformedEnvelope(message.error().detail);
    if (!isTextOrNull(message.value()))
        return malformedEnvelope(QStringLiteral("error message is neither text nor null"));
    envelope.message = std::move(message).value();

    Expected<QVariant> details = reader.read();
    if (!details)
        return malformedEnvelope(details.error().detail);
    envelope.details = std::move(details).value();

    // The trace is recognised only by bytes remaining after the details. Once it is read, nothing
    // may follow.
    if (!reader.atEnd()) {
        Expected<QVariant> stackTrace = reader.read();
        if (!stackTrace)
            return malformedEnvelope(stackTrace.error().detail);
        if (!isTextOrNull(stackTrace.value()))
            return malformedEnvelope(QStringLiteral("stack trace is neither text nor null"));
        if (!reader.atEnd())
            return malformedEnvelope(QStringLiteral("bytes left after the stack trace"));
        envelope.stackTrace = std::move(stackTrace).value();
    }
    return envelope;
}

} // namespace channel
