#pragma once

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

// One parsed HTTP/1.x request. Header names are lower-cased; values are as received, without
// surrounding white space. Path and query are still percent-encoded.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QByteArray query;
    int minorVersion = 1;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header with this (lower-case) name.
    std::optional<QByteArray> header(QByteArrayView name) const;
    int headerCount(QByteArrayView name) const;
    // Whether the client asked for the connection to end after this answer.
    bool wantsClose() const;
};
