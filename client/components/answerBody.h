#pragma once
#include <QByteArray>
#include <QJsonValue>

// The body of a backend answer as callers get it: decoded JSON (an object or an array) for JSON
// content types, else UTF-8 text. A JSON body that does not parse stays a text.
QJsonValue decodeAnswerBody(const QByteArray &bytes, const QByteArray &contentType);
