#pragma once

// Method calls and reply envelopes on top of the value codec.

#include "expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

namespace channel {

struct MethodCall {
    QString method;
    QVariant argument;
};

// A decoded reply. NotImplemented is the empty payload (no handler, unknown method,
// undecodable call), which is not the same as a success with a null result.
struct Envelope {
    enum class Kind { Success, Error, NotImplemented };

    Kind kind = Kind::NotImplemented;
    QVariant result;     // Success
    QString code;        // Error
    QVariant message;    // Error: text or null
    QVariant details;    // Error: any value
    QVariant stackTrace; // Error: text or null, when sent

    static Envelope success(QVariant value);
    static Envelope error(QString errorCode, QVariant errorMessage, QVariant errorDetails = {});
    static Envelope notImplemented() { return {}; }
};

Expected<QByteArray> encodeMethodCall(const QString &method, const QVariant &argument);
// Exactly two values: a text method name and the argument.
Expected<MethodCall> decodeMethodCall(QByteArrayView payload);

Expected<QByteArray> encodeEnvelope(const Envelope &envelope);
Expected<Envelope> decodeEnvelope(QByteArrayView payload);

} // namespace channel
