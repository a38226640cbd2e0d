#pragma once

#include "httpRequest.h"

#include <QByteArray>
#include <QString>

struct ParseLimits {
    qsizetype maxRequestLine = 8 * 1024;
    qsizetype maxHeaderBytes = 32 * 1024;
    int maxHeaders = 64;
    qint64 maxBody = 1024 * 1024;
};

// An incremental, strict HTTP/1.x request parser. It takes bytes from the front of a buffer as it
// goes, so that what follows one request stays in the buffer for the next. Anything outside the
// subset it understands (origin-form targets, Content-Length bodies, CRLF line ends) is refused
// with the status to answer: 400, 413, 414, 431, 501 or 505.
class RequestParser {
public:
    enum class Status { NeedMore, Complete, Failed };

    explicit RequestParser(ParseLimits limits = {});

    Status feed(QByteArray &buffer);

    // True once the header section has been read; the body may still be missing.
    bool headersComplete() const { return m_state == State::Body || m_state == State::Done; }
    bool expectsContinue() const { return m_expectContinue; }
    qint64 declaredBodyLength() const { return m_contentLength; }

    int failureStatus() const { return m_failureStatus; }
    QString failureReason() const { return m_failureReason; }

    // The request, once feed() said Complete; the parser is then ready for the next one.
    HttpRequest takeRequest();

private:
    enum class State { RequestLine, Headers, Body, Done, Failed };

    Status fail(int status, QString reason);
    bool parseRequestLine(QByteArrayView line);
    bool parseHeaderLine(QByteArrayView line);
    bool finishHeaders();

    ParseLimits m_limits;
    State m_state = State::RequestLine;
    HttpRequest m_request;
    qsizetype m_headerBytes = 0;
    qint64 m_contentLength = 0;
    bool m_expectContinue = false;
    int m_failureStatus = 0;
    QString m_failureReason;
};
