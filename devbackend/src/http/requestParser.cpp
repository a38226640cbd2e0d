/*
 * Parses HTTP/1.x requests from a byte buffer that may be filled in arbitrary pieces. feed()
 * drives a state machine from request line through headers to body, removing consumed bytes from
 * the buffer and keeping its progress in members, so a call that runs short can resume with more
 * data. The line parsers fill m_request, and finishHeaders() settles how the body is framed.
 * Failure is sticky: fail() records status and reason, and further feed() calls report it. After
 * Complete, takeRequest() must be called before feed() will read the next request.
 */
#include "requestParser.h"

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isVisibleAscii(char c) {
    return c > 0x20 && c < 0x7f;
}

// Field values: visible characters, space, tab and bytes above 0x7f; no other control characters.
bool isFieldValueChar(char c) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed and be refused
    // as a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
}

QByteArrayView trimmed(QByteArrayView value) {
    while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t')) {
        value = value.sliced(1);
    }
    while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t')) {
        value.chop(1);
    }
    return value;
}

std::optional<qint64> parseContentLength(QByteArrayView text) {
    // Eighteen digits at most keep the result below 10^18, which fits a qint64, so the loop cannot
    // overflow. Signs, spaces and lists such as "5, 5" are refused by the digit test.
    if (text.isEmpty() || text.size() > 18) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

RequestParser::RequestParser(ParseLimits limits) : m_limits(limits) {}

RequestParser::Status RequestParser::fail(int status, QString reason) {
    m_state = State::Failed;
    m_failureStatus = status;
    m_failureReason = std::move(reason);
    return Status::Failed;
}

RequestParser::Status RequestParser::feed(QByteArray &buffer) {
    while (true) {
        switch (m_state) {
        case State::Failed:
            return Status::Failed;
        case State::Done:
            return Status::Complete;
        case State::RequestLine: {
            // Empty lines before a request line are tolerated (some clients send a CRLF after a body).
            while (buffer.startsWith("\r\n")) {
                buffer.remove(0, 2);
            }
            const qsizetype end = buffer.indexOf("\r\n");
            if (end < 0) {
                // The limit is checked on the unfinished line too; otherwise the buffer could grow
                // without end while the CRLF is awaited.
                if (buffer.size() > m_limits.maxRequestLine) {
                    return fail(414, QStringLiteral("request line too long"));
                }
                return Status::NeedMore;
            }
            if (end > m_limits.maxRequestLine) {
                return fail(414, QStringLiteral("request line too long"));
            }
            // An owned copy, since the next line removes these bytes from the buffer while the
            // line parser works on views.
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            if (!parseRequestLine(line)) {
                return Status::Failed;
            }
            m_state = State::Headers;
            break;
        }
        case State::Headers: {
            const qsizetype end = buffer.indexOf("\r\n");
            // What is left for the whole section, line ends included: with 32768 allowed and 32700
            // used, 68 remain, so a 66-byte line just fits with its CRLF.
            const qsizetype budget = m_limits.maxHeaderBytes - m_headerBytes;
            if (end < 0) {
                if (buffer.size() > budget) {
                    return fail(431, QStringLiteral("header section too large"));
                }
                return Status::NeedMore;
            }
            if (end + 2 > budget) {
                return fail(431, QStringLiteral("header section too large"));
            }
            m_headerBytes += end + 2;
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            if (line.isEmpty()) {
                if (!finishHeaders()) {
                    return Status::Failed;
                }
                // Without a body the Body state is skipped, so the request completes even if the
                // buffer is empty.
                m_state = m_contentLength > 0 ? State::Body : State::Done;
                break;
            }
            if (!parseHeaderLine(line)) {
                return Status::Failed;
            }
            break;
        }
        case State::Body: {
            const qint64 missing = m_contentLength - m_request.body.size();
            // Bytes past the declared length belong to the next request: with 10 declared, 4 read
            // and 9 buffered, 6 are taken and 3 stay.
            const qsizetype take = static_cast<qsizetype>(std::min<qint64>(missing, buffer.size()));
            m_request.body += buffer.left(take);
            buffer.remove(0, take);
            if (m_request.body.size() < m_contentLength) {
                return Status::NeedMore;
            }
            m_state = State::Done;
            break;
        }
        }
    }
}

bool RequestParser::parseRequestLine(QByteArrayView line) {
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        // Runs one step past the end to emit the last part. Each space splits, so a request line
        // with two spaces after "GET" gives four parts and is refused.
        for (qsizetype i = 0; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ') {
                out.append(line.sliced(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }();
    if (parts.size() != 3) {
        fail(400, QStringLiteral("malformed request line"));
        return false;
    }
    const QByteArrayView method = parts[0];
    const QByteArrayView target = parts[1];
    const QByteArrayView version = parts[2];
    if (method.isEmpty() || method.size() > 16 ||
        !std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        fail(400, QStringLiteral("malformed method"));
        return false;
    }
    if (target.isEmpty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), isVisibleAscii) || target.contains('#')) {
        fail(400, QStringLiteral("malformed request target"));
        return false;
    }
    if (version == "HTTP/1.1") {
        m_request.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        m_request.minorVersion = 0;
    } else if (version.startsWith("HTTP/")) {
        fail(505, QStringLiteral("unsupported HTTP version"));
        return false;
    } else {
        fail(400, QStringLiteral("malformed HTTP version"));
        return false;
    }
    m_request.method = method.toByteArray();
    // Only the first question mark separates: "/a?b?c" gives path "/a" and query "b?c". Both stay
    // percent-encoded.
    const qsizetype question = target.indexOf('?');
    m_request.path = (question < 0 ? target : target.first(question)).toByteArray();
    m_request.query = question < 0 ? QByteArray() : target.sliced(question + 1).toByteArray();
    return true;
}

bool RequestParser::parseHeaderLine(QByteArrayView line) {
    if (m_request.headers.size() >= m_limits.maxHeaders) {
        fail(431, QStringLiteral("too many header fields"));
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) {
        // Also refuses obsolete line folding, whose continuation line starts with white space.
        fail(400, QStringLiteral("malformed header field"));
        return false;
    }
    const QByteArrayView name = line.first(colon);
    // A folded line that contains a colon, or a space before the colon as in "Host : x", fails
    // here because white space is no token character.
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) {
        fail(400, QStringLiteral("malformed header name"));
        return false;
    }
    const QByteArrayView value = trimmed(line.sliced(colon + 1));
    if (!std::all_of(value.begin(), value.end(), isFieldValueChar)) {
        fail(400, QStringLiteral("malformed header value"));
        return false;
    }
    // Lower-case names let finishHeaders() compare with plain literals whatever case the client
    // used.
    m_request.headers.append({name.toByteArray().toLower(), value.toByteArray()});
    return true;
}

bool RequestParser::finishHeaders() {
    if (m_request.minorVersion == 1 && m_request.headerCount("host") != 1) {
        fail(400, QStringLiteral("exactly one Host header is required"));
        return false;
    }
    // The body is framed by Content-Length alone, so a chunked body would otherwise be left in the
    // buffer and read as the next request.
    if (m_request.headerCount("transfer-encoding") > 0) {
        fail(501, QStringLiteral("transfer codings are not supported; send Content-Length"));
        return false;
    }
    std::optional<qint64> length;
    for (const auto &[name, value] : m_request.headers) {
        if (name != "content-length") {
            continue;
        }
        const std::optional<qint64> parsed = parseContentLength(value);
        // Repeated fields pass if their numbers agree: "5" and "05" do, "5" and "6" do not.
        if (!parsed || (length && *length != *parsed)) {
            fail(400, QStringLiteral("malformed Content-Length"));
            return false;
        }
        length = parsed;
    }
    m_contentLength = length.value_or(0);
    const QByteArray expect = m_request.header("expect").value_or(QByteArray()).toLower();
    if (!expect.isEmpty() && expect != "100-continue") {
        fail(400, QStringLiteral("unsupported expectation"));
        return false;
    }
    // HTTP/1.0 has no interim answers, so the expectation is ignored there.
    m_expectContinue = !expect.isEmpty() && m_request.minorVersion == 1;
    if (m_contentLength > m_limits.maxBody) {
        fail(413, QStringLiteral("request body larger than %1 bytes").arg(m_limits.maxBody));
        return false;
    }
    // Comes after the limit check, so a huge declared length cannot cause a huge allocation.
    m_request.body.reserve(static_cast<qsizetype>(m_contentLength));
    return true;
}

// Clears the per-request counters as well; a leftover m_headerBytes would shrink the header budget
// of the next request read by this parser. The limits stay.
HttpRequest RequestParser::takeRequest() {
    HttpRequest request = std::move(m_request);
    m_request = HttpRequest();
    m_state = State::RequestLine;
    m_headerBytes = 0;
    m_contentLength = 0;
    m_expectContinue = false;
    return request;
}
