// The strict HTTP/1.x request parser: what it accepts, and the status for what it refuses.
#include "http/requestParser.h"

#include <QTest>

// Feeds byte buffers to RequestParser and checks the status it reports, the HTTP status of a
// refusal and the request it hands over. feed reports NeedMore until a request is whole and takes
// the bytes it used out of the caller's buffer; takeRequest then gives up the request, after which
// the same parser can read the next one. A table covers inputs given in one piece, and separate
// tests cover what is kept between calls. Registering Status as a metatype lets the table carry it
// in a column.
Q_DECLARE_METATYPE(RequestParser::Status)

class RequestParserTest : public QObject {
    Q_OBJECT
private slots:
    void parsesOrRefuses_data();
    void parsesOrRefuses();
    void readsAWholeRequestByteByByte();
    void leavesTheNextRequestInTheBuffer();
    void refusesBeforeReadingAnOversizedBody();
};

void RequestParserTest::parsesOrRefuses_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<RequestParser::Status>("status");
    // 0 means that nothing was refused, and is expected for Complete and NeedMore alike.
    QTest::addColumn<int>("failureStatus");
    using S = RequestParser::Status;
    const QByteArray host = "Host: x\r\n";
    QTest::newRow("simple GET") << QByteArray("GET /a?b=c HTTP/1.1\r\n" + host + "\r\n") << S::Complete << 0;
    QTest::newRow("POST with body") << QByteArray("POST /a HTTP/1.1\r\n" + host +
                                                  "Content-Length: 2\r\n\r\n{}")
                                    << S::Complete << 0;
    // Host is mandatory only from HTTP/1.1 on; the "no Host" row sends the same request as 1.1 and
    // gets 400.
    QTest::newRow("HTTP/1.0 without Host") << QByteArray("GET / HTTP/1.0\r\n\r\n") << S::Complete << 0;
    // Two of the five declared bytes are there, so the parser has to wait for three more.
    QTest::newRow("body still missing")
        << QByteArray("POST /a HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n{}") << S::NeedMore << 0;
    QTest::newRow("headers still missing") << QByteArray("GET / HTTP/1.1\r\n" + host) << S::NeedMore << 0;
    QTest::newRow("lower-case method")
        << QByteArray("get / HTTP/1.1\r\n" + host + "\r\n") << S::Failed << 400;
    QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n" + host + "\r\n") << S::Failed << 400;
    QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\n" + host + "\r\n") << S::Failed
                                     << 400;
    QTest::newRow("fragment in target")
        << QByteArray("GET /a#b HTTP/1.1\r\n" + host + "\r\n") << S::Failed << 400;
    // A known protocol in an unsupported version gets 505, while another protocol name is a
    // malformed request line and gets 400.
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n" + host + "\r\n") << S::Failed << 505;
    QTest::newRow("not HTTP") << QByteArray("GET / FTP/1.1\r\n" + host + "\r\n") << S::Failed << 400;
    QTest::newRow("no Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << S::Failed << 400;
    QTest::newRow("two Hosts") << QByteArray("GET / HTTP/1.1\r\n" + host + host + "\r\n") << S::Failed << 400;
    // A line that starts with a space would continue the value of the header before it; such
    // folding is refused, not joined.
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\n" + host + "X: a\r\n b\r\n\r\n")
                                   << S::Failed << 400;
    QTest::newRow("space before colon")
        << QByteArray("GET / HTTP/1.1\r\n" + host + "X : a\r\n\r\n") << S::Failed << 400;
    QTest::newRow("control byte in value")
        << QByteArray("GET / HTTP/1.1\r\n" + host + "X: a\x01\r\n\r\n") << S::Failed << 400;
    // The body really is two bytes long, so a number parser that takes a leading plus would report
    // Complete here.
    QTest::newRow("signed length") << QByteArray("POST / HTTP/1.1\r\n" + host +
                                                 "Content-Length: +2\r\n\r\n{}")
                                   << S::Failed << 400;
    // With two different lengths the end of the body, and so the start of the next request, would
    // be ambiguous.
    QTest::newRow("conflicting lengths")
        << QByteArray("POST / HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n")
        << S::Failed << 400;
    QTest::newRow("chunked") << QByteArray("POST / HTTP/1.1\r\n" + host +
                                           "Transfer-Encoding: chunked\r\n\r\n")
                             << S::Failed << 501;
    // 1 MiB is 1048576 bytes, so this is the smallest length over the limit.
    QTest::newRow("body over 1 MiB") << QByteArray("POST / HTTP/1.1\r\n" + host +
                                                   "Content-Length: 1048577\r\n\r\n")
                                     << S::Failed << 413;
    // Twenty nines do not fit into 64 bits. The value counts as malformed and gets 400, not 413 as
    // a readable but excessive length does.
    QTest::newRow("huge length") << QByteArray("POST / HTTP/1.1\r\n" + host +
                                               "Content-Length: 99999999999999999999\r\n\r\n")
                                 << S::Failed << 400;
    QTest::newRow("request line too long")
        << QByteArray("GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\n") << S::Failed << 414;
    // Without a line end the parser must still refuse; answering NeedMore would let the buffer
    // grow without bound.
    QTest::newRow("endless request line") << QByteArray("GET /" + QByteArray(9000, 'a')) << S::Failed << 414;
    QTest::newRow("header section too large")
        << QByteArray("GET / HTTP/1.1\r\n" + host + "X: " + QByteArray(40'000, 'a') + "\r\n\r\n") << S::Failed
        << 431;
    // Host and 70 short headers make 71. The 70 take only 620 bytes, so this row meets the limit
    // on their number and not the one on the section's size.
    QByteArray manyHeaders = "GET / HTTP/1.1\r\n" + host;
    for (int i = 0; i < 70; ++i) {
        manyHeaders += "X-" + QByteArray::number(i) + ": 1\r\n";
    }
    QTest::newRow("too many headers") << QByteArray(manyHeaders + "\r\n") << S::Failed << 431;
    QTest::newRow("odd expectation") << QByteArray("POST / HTTP/1.1\r\n" + host + "Expect: magic\r\n\r\n")
                                     << S::Failed << 400;
}

void RequestParserTest::parsesOrRefuses() {
    QFETCH(QByteArray, input);
    QFETCH(RequestParser::Status, status);
    QFETCH(int, failureStatus);
    RequestParser parser;
    QCOMPARE(parser.feed(input), status);
    QCOMPARE(parser.failureStatus(), failureStatus);
}

void RequestParserTest::readsAWholeRequestByteByByte() {
    // The empty line in front has to be skipped. The body is 11 bytes: ten of JSON and the final
    // newline, which belongs to it.
    const QByteArray raw = "\r\nPUT /p/q%20r?x=1&y=%E4%B8%AD HTTP/1.1\r\nHost: h\r\nToken:  abc \r\n"
                           "Content-Length: 11\r\nConnection: close\r\n\r\n{\"a\":\"bc\"}\n";
    RequestParser parser;
    QByteArray buffer;
    RequestParser::Status status = RequestParser::Status::NeedMore;
    for (char c : raw) {
        // Checked before each further byte, so a request reported as complete too early fails at
        // that byte.
        QCOMPARE(status, RequestParser::Status::NeedMore);
        buffer.append(c);
        status = parser.feed(buffer);
    }
    QCOMPARE(status, RequestParser::Status::Complete);
    const HttpRequest request = parser.takeRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    // The target is split at the question mark and stays percent-encoded; decoding is left to the
    // caller.
    QCOMPARE(request.path, QByteArray("/p/q%20r"));
    QCOMPARE(request.query, QByteArray("x=1&y=%E4%B8%AD"));
    // The name is found whatever its case, and the spaces around the value are gone.
    QCOMPARE(request.header("token"), std::optional<QByteArray>("abc"));
    QCOMPARE(request.body, QByteArray("{\"a\":\"bc\"}\n"));
    QVERIFY(request.wantsClose());
    QVERIFY(buffer.isEmpty());
}

void RequestParserTest::leavesTheNextRequestInTheBuffer() {
    QByteArray buffer =
        "POST /one HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabcGET /two HTTP/1.1\r\nHost: h\r\n\r\n";
    RequestParser parser;
    QCOMPARE(parser.feed(buffer), RequestParser::Status::Complete);
    const HttpRequest first = parser.takeRequest();
    QCOMPARE(first.body, QByteArray("abc"));
    QVERIFY(!first.wantsClose());
    // No bytes are added before this second call: the parser has to start afresh on what the first
    // request left behind.
    QCOMPARE(parser.feed(buffer), RequestParser::Status::Complete);
    QCOMPARE(parser.takeRequest().path, QByteArray("/two"));
}

void RequestParserTest::refusesBeforeReadingAnOversizedBody() {
    // The refusal comes with the headers, so the connection can answer 413 at once (also to a
    // client waiting for "100 Continue").
    QByteArray buffer =
        "POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n";
    RequestParser parser;
    QCOMPARE(parser.feed(buffer), RequestParser::Status::Failed);
    QCOMPARE(parser.failureStatus(), 413);
    // The declared length stays readable after the refusal.
    QCOMPARE(parser.declaredBodyLength(), 2000000);
}

QTEST_GUILESS_MAIN(RequestParserTest)
#include "tst_devbackendRequestParser.moc"
