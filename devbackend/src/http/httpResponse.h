#pragma once

#include <QByteArray>
#include <QList>
#include <utility>

// One answer to send. The connection adds the framing headers (Content-Length, Connection) and a
// "traceid" header when it serialises it.
struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;

    static HttpResponse text(int status, QByteArray contentType, QByteArray body);
};

QByteArray reasonPhrase(int status);

// The bytes of the answer on the wire. A 1xx, 204 or 304 answer carries no body, and neither does
// the answer to a HEAD request (which keeps its Content-Length).
QByteArray serializeResponse(const HttpResponse &response, const QByteArray &traceId, bool closeConnection,
                             bool headRequest = false);
