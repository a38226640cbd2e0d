// Lines from openvpn's management socket, and the quoting of what the host sends back.

#include "drivers/managementLine.h"

#include <QTest>

using Kind = ManagementLine::Kind;
// QTest keeps table cells by meta-type, so Kind is declared to Qt before parses_data() makes a
// column of it and parses() fetches it back. The macro has to stand at global scope, outside the
// class.
Q_DECLARE_METATYPE(ManagementLine::Kind)

class TestManagementLine : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: each "_data" slot fills a table, and the slot without the
    // suffix runs once per row of it.
    void parses_data();
    void parses();
    void refusesMalformed_data();
    void refusesMalformed();
    void quotesArguments_data();
    void quotesArguments();
};

// A column that a kind has no use for holds an empty string or 0, so each row also checks that the
// parser leaves the unrelated fields alone.
void TestManagementLine::parses_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("name"); // state name or password realm
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("in");
    QTest::addColumn<quint64>("out");
    // The fields are split at commas: the time, then the state name, then the text. The addresses
    // and the port behind them must not leak into the text.
    QTest::newRow("connected") << ">STATE:1700000000,CONNECTED,SUCCESS,10.232.0.2,10.231.0.1,1194,,"
                               << Kind::State << "CONNECTED"
                               << "SUCCESS" << quint64(0) << quint64(0);
    QTest::newRow("exiting") << ">STATE:1700000000,EXITING,auth-failure,,,,," << Kind::State << "EXITING"
                             << "auth-failure" << quint64(0) << quint64(0);
    // Two fields are enough for a state. The third one, which would be the text, then reads as
    // empty.
    QTest::newRow("bare state") << ">STATE:1,WAIT" << Kind::State << "WAIT"
                                << "" << quint64(0) << quint64(0);
    // Only the first colon ends the notification's type; the one before the last 0 belongs to the
    // text.
    QTest::newRow("hold") << ">HOLD:Waiting for hold release:0" << Kind::Hold << ""
                          << "Waiting for hold release:0" << quint64(0) << quint64(0);
    // The realm is the word between the single quotes, while the text keeps the whole message with
    // the realm still in it.
    QTest::newRow("password needed") << ">PASSWORD:Need 'Auth' username/password" << Kind::PasswordNeeded
                                     << "Auth"
                                     << "Need 'Auth' username/password" << quint64(0) << quint64(0);
    QTest::newRow("password failed") << ">PASSWORD:Verification Failed: 'Auth'" << Kind::PasswordFailed
                                     << "Auth"
                                     << "Verification Failed: 'Auth'" << quint64(0) << quint64(0);
    // The same question as for 'Auth', but the realm alone turns the kind into
    // ProxyPasswordNeeded.
    QTest::newRow("http proxy needed")
        << ">PASSWORD:Need 'HTTP Proxy' username/password" << Kind::ProxyPasswordNeeded << "HTTP Proxy"
        << "Need 'HTTP Proxy' username/password" << quint64(0) << quint64(0);
    QTest::newRow("socks proxy needed")
        << ">PASSWORD:Need 'SOCKS Proxy' username/password" << Kind::ProxyPasswordNeeded << "SOCKS Proxy"
        << "Need 'SOCKS Proxy' username/password" << quint64(0) << quint64(0);
    // A failure may carry a reason after the realm, and it stays in the text. A proxy's "Need"
    // question with a tail is refused instead, see refusesMalformed_data().
    QTest::newRow("http proxy failed")
        << ">PASSWORD:Verification Failed: 'HTTP Proxy' ['previous auth credentials failed']"
        << Kind::ProxyPasswordFailed << "HTTP Proxy"
        << "Verification Failed: 'HTTP Proxy' ['previous auth credentials failed']" << quint64(0)
        << quint64(0);
    QTest::newRow("realm is case-sensitive")
        << ">PASSWORD:Need 'http proxy' username/password" << Kind::PasswordNeeded << "http proxy"
        << "Need 'http proxy' username/password" << quint64(0) << quint64(0);
    // The first number is bytesIn, the second bytesOut.
    QTest::newRow("bytecount") << ">BYTECOUNT:7481,6622" << Kind::ByteCount << ""
                               << "" << quint64(7481) << quint64(6622);
    // 18446744073709551615 is 2^64 - 1, the largest value a quint64 holds, so the upper bound
    // itself must still parse.
    QTest::newRow("big bytecount") << ">BYTECOUNT:18446744073709551615,0" << Kind::ByteCount << ""
                                   << "" << quint64(18446744073709551615ULL) << quint64(0);
    // Only the time and the flag "W" are cut off. The rest is one message, although it has a comma
    // and colons of its own.
    QTest::newRow("log keeps commas of the message")
        << ">LOG:1700000000,W,AUTH: Received control message: AUTH_FAILED, x" << Kind::Log << ""
        << "AUTH: Received control message: AUTH_FAILED, x" << quint64(0) << quint64(0);
    QTest::newRow("fatal") << ">FATAL:Cannot open TUN/TAP dev" << Kind::Fatal << ""
                           << "Cannot open TUN/TAP dev" << quint64(0) << quint64(0);
    QTest::newRow("info") << ">INFO:OpenVPN Management Interface Version 5" << Kind::Info << ""
                          << "OpenVPN Management Interface Version 5" << quint64(0) << quint64(0);
    // Replies to a command have no leading '>'. The blank after the colon is dropped from the
    // text.
    QTest::newRow("success") << "SUCCESS: hold release succeeded" << Kind::Success << ""
                             << "hold release succeeded" << quint64(0) << quint64(0);
    QTest::newRow("error") << "ERROR: unknown command" << Kind::Error << ""
                           << "unknown command" << quint64(0) << quint64(0);
    // A type the parser has no kind for is not an error: it comes back as Other with the whole
    // line, prefix included.
    QTest::newRow("other notification") << ">UPDOWN:UP" << Kind::Other << ""
                                        << ">UPDOWN:UP" << quint64(0) << quint64(0);
    QTest::newRow("history line") << "1700000000,CONNECTING,,,,,," << Kind::Other << ""
                                  << "1700000000,CONNECTING,,,,,," << quint64(0) << quint64(0);
    // Here the type is known but the message is neither a question nor a failure, so the text is
    // what follows ">PASSWORD:", unlike the whole line kept for an unknown type.
    QTest::newRow("other password prompt") << ">PASSWORD:Auth-Token:abc" << Kind::Other << ""
                                           << "Auth-Token:abc" << quint64(0) << quint64(0);
}

void TestManagementLine::parses() {
    QFETCH(QString, line);
    QFETCH(Kind, kind);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(quint64, in);
    QFETCH(quint64, out);
    const std::optional<ManagementLine> parsed = parseManagementLine(line);
    // QVERIFY leaves the slot on failure, so the dereferences below are reached only with a value.
    QVERIFY(parsed);
    QCOMPARE(parsed->kind, kind);
    // One column serves both fields: a state fills name, a password line fills realm, and for the
    // other kinds both are empty.
    QCOMPARE(parsed->name.isEmpty() ? parsed->realm : parsed->name, name);
    QCOMPARE(parsed->text, text);
    QCOMPARE(parsed->bytesIn, in);
    QCOMPARE(parsed->bytesOut, out);
}

void TestManagementLine::refusesMalformed_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("state without a name") << ">STATE:1700000000";
    QTest::newRow("bytecount one field") << ">BYTECOUNT:12";
    // The counters are unsigned, so a sign makes the line malformed rather than wrapping to a huge
    // number.
    QTest::newRow("bytecount negative") << ">BYTECOUNT:-1,5";
    // Twenty nines exceed 2^64 - 1, the value the "big bytecount" row still accepts.
    QTest::newRow("bytecount overflow") << ">BYTECOUNT:99999999999999999999,5";
    QTest::newRow("log without message") << ">LOG:1700000000";
    // A proxy is only ever asked for a user name and password, and nothing may follow.
    QTest::newRow("proxy asked for a password only") << ">PASSWORD:Need 'HTTP Proxy' password";
    QTest::newRow("proxy question with a tail") << ">PASSWORD:Need 'SOCKS Proxy' username/password MSG:x";
    QTest::newRow("proxy question with a static challenge")
        << ">PASSWORD:Need 'HTTP Proxy' username/password SC:1,PIN";
    // The prefix has 9 characters, so the line is the limit plus 9 long. It is otherwise a
    // well-formed log line, which leaves its length as the ground for refusal.
    QTest::newRow("too long") << ">LOG:1,I," + QString(kMaxManagementLineLength, u'x');
}

void TestManagementLine::refusesMalformed() {
    QFETCH(QString, line);
    QVERIFY(!parseManagementLine(line));
}

void TestManagementLine::quotesArguments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted"); // empty: refused
    QTest::newRow("plain") << "acmebob"
                           << "\"acmebob\"";
    QTest::newRow("spaces") << "a b"
                            << "\"a b\"";
    // Raw strings show the text as it is: the 5 characters p"w\x become 9, with a backslash before
    // the quote and before the backslash, and a quote at each end.
    QTest::newRow("quote and backslash") << R"(p"w\x)"
                                         << R"("p\"w\\x")";
    // An empty argument is valid and becomes two quote characters, which is not the empty cell
    // that stands for a refusal.
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("newline would start a command") << "pw\nsignal SIGTERM"
                                                   << "";
    QTest::newRow("carriage return") << "pw\r"
                                     << "";
    // Built from a QChar, because a literal would end at its NUL and give the empty string, which
    // is accepted.
    QTest::newRow("nul") << QString(QChar(0)) << "";
}

void TestManagementLine::quotesArguments() {
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    const std::optional<QString> result = quoteManagementArgument(text);
    // An empty cell demands no result and a filled one demands a result, so both directions are
    // checked before the text is compared.
    QCOMPARE(result.has_value(), !quoted.isEmpty());
    if (result)
        QCOMPARE(*result, quoted);
}

QTEST_GUILESS_MAIN(TestManagementLine)
#include "tst_managementLine.moc"
