/*
 * Searches the headers by exact bytes, so names must be passed in lower case, and works out
 * whether the connection outlives the answer.
 */
#include "httpRequest.h"

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const {
    for (const auto &[key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Reveals a repeated header, of which header() returns just the first.
int HttpRequest::headerCount(QByteArrayView name) const {
    int count = 0;
    for (const auto &entry : headers) {
        if (entry.first == name) {
            ++count;
        }
    }
    return count;
}

bool HttpRequest::wantsClose() const {
    const QByteArray connection = header("connection").value_or(QByteArray()).toLower();
    // HTTP/1.0 closes unless keep-alive is asked for; HTTP/1.1 stays open unless close is.
    if (minorVersion == 0) {
        return !connection.contains("keep-alive");
    }
    return connection.contains("close");
}
