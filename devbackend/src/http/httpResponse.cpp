/*
 * Turns an HttpResponse into the bytes of an HTTP/1.1 message. serializeResponse() writes the
 * status line, framing, the caller's own headers, the fixed headers, a blank line and the body in
 * that order, taking the status text from reasonPhrase(). Nothing here keeps state, so one answer
 * can be built and serialised independently of another.
 */
#include "httpResponse.h"

HttpResponse HttpResponse::text(int status, QByteArray contentType, QByteArray body) {
    HttpResponse response;
    response.status = status;
    response.contentType = std::move(contentType);
    response.body = std::move(body);
    return response;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // A status without an entry still gets a well-formed line: 418 goes out as "HTTP/1.1 418
        // Status".
        return "Status";
    }
}

QByteArray serializeResponse(const HttpResponse &response, const QByteArray &traceId, bool closeConnection,
                             bool headRequest) {
    // Decides the framing as well as the payload: for 204, Content-Type and Content-Length are
    // left out too, even if the response holds a body.
    const bool bodyAllowed = response.status >= 200 && response.status != 204 && response.status != 304;
    QByteArray out;
    out.reserve(256 + (bodyAllowed ? response.body.size() : 0));
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (bodyAllowed) {
        if (!response.contentType.isEmpty()) {
            out += "Content-Type: " + response.contentType + "\r\n";
        }
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    // Names and values go out as given, so they must hold no line breaks, and repeating a header
    // written here, such as Content-Length, would send it twice.
    for (const auto &[name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
    }
    out += "traceid: " + traceId + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += closeConnection ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    // For HEAD, a 12-byte body still gives "Content-Length: 12", but nothing follows the blank
    // line.
    if (bodyAllowed && !headRequest) {
        out += response.body;
    }
    return out;
}
