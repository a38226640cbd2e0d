// The tunnel states with their text form and mapping, the event record, and the challenge read
// from a challenge event.

#include "eventMessage.h"
#include "hostChallenge.h"
#include "hostProxyQuestion.h"
#include "proxyCredentials.h"
#include "status.h"

#include <QTest>

using channel::OrderedMap;

// The data tables hold their column values through Qt's meta-type system, so a type of our own
// that is used in addColumn and QFETCH is declared here.
Q_DECLARE_METATYPE(FlutterVpnStatus)
Q_DECLARE_METATYPE(HostProxyQuestion)
Q_DECLARE_METATYPE(ProxyCredentials::Problem)
Q_DECLARE_METATYPE(std::optional<ProxyCredentials>)

class TestVpnStatusAndEvent : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: it runs x_data() first, then calls x() once for each row
    // added there. A renamed slot loses its table unless both names change together.
    void statusTexts_data();
    void statusTexts();
    // Has no data slot, so it runs once.
    void textForm();
    void eventRoundTrip_data();
    void eventRoundTrip();
    void unreadableEvents_data();
    void unreadableEvents();
    void challenges_data();
    void challenges();
    void refusedChallenges_data();
    void refusedChallenges();
    void answers_data();
    void answers();
    void proxyQuestions_data();
    void proxyQuestions();
    void refusedProxyQuestions_data();
    void refusedProxyQuestions();
    void proxyCredentialProblems_data();
    void proxyCredentialProblems();
    void storedProxyCredentials_data();
    void storedProxyCredentials();
};

// The match is exact: another letter case, a leading space, an empty text and "invalid" all come
// out as disconnected instead of raising an error.
void TestVpnStatusAndEvent::statusTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<FlutterVpnStatus>("status");
    QTest::newRow("disconnecting") << "disconnecting" << FlutterVpnStatus::disconnecting;
    // The enum has no value of its own for this word, so a tunnel that is re-establishing itself
    // counts as connecting.
    QTest::newRow("reasserting") << "reasserting" << FlutterVpnStatus::connecting;
    QTest::newRow("connected") << "connected" << FlutterVpnStatus::connected;
    QTest::newRow("connecting") << "connecting" << FlutterVpnStatus::connecting;
    QTest::newRow("disconnected") << "disconnected" << FlutterVpnStatus::disconnected;
    QTest::newRow("invalid") << "invalid" << FlutterVpnStatus::disconnected;
    QTest::newRow("capital C") << "Connected" << FlutterVpnStatus::disconnected;
    QTest::newRow("padded") << " connected" << FlutterVpnStatus::disconnected;
    QTest::newRow("empty") << "" << FlutterVpnStatus::disconnected;
}

void TestVpnStatusAndEvent::statusTexts() {
    QFETCH(QString, text);
    QFETCH(FlutterVpnStatus, status);
    QCOMPARE(StrStuToEnumStu(text), status);
}

// This is not the inverse of StrStuToEnumStu: that one takes the bare word "connected", while the
// text form carries the enum name in front, as in "FlutterVpnStatus.connected".
void TestVpnStatusAndEvent::textForm() {
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::connecting),
             QStringLiteral("FlutterVpnStatus.connecting"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::connected), QStringLiteral("FlutterVpnStatus.connected"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::disconnecting),
             QStringLiteral("FlutterVpnStatus.disconnecting"));
    QCOMPARE(flutterVpnStatusText(FlutterVpnStatus::disconnected),
             QStringLiteral("FlutterVpnStatus.disconnected"));
}

void TestVpnStatusAndEvent::eventRoundTrip_data() {
    QTest::addColumn<QVariant>("input");
    // Sixteen values a row, in the order of the key list in eventRoundTrip(). An empty {} is an
    // invalid QVariant and stands for a field the event does not carry.
    QTest::addColumn<QVariantList>("json"); // the values of toJson, in key order

    QTest::newRow("status") << QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", "connected"}})
                            << QVariantList{"status", "connected", {}, {}, {}, {}, {}, {},
                                            {},       {},          {}, {}, {}, {}, {}, {}};
    // The input gives received before sent, yet the output has "10" at position 2 and "20" at
    // position 3: the order comes from toJson, not from the input.
    QTest::newRow("flow, keys in another order")
        << QVariant::fromValue(OrderedMap{{"received", "20"}, {"sent", "10"}, {"type", "flow"}})
        << QVariantList{"flow", {}, "10", "20", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    // fromJson takes a plain QVariantMap as well as an OrderedMap. A QVariantMap sorts its keys,
    // so "type" comes last here and must be found by name, not by place.
    QTest::newRow("duration as a QVariantMap")
        << QVariant(QVariantMap{{"type", "duration"}, {"hour", "1"}, {"minute", "2"}, {"second", "3"}})
        << QVariantList{"duration", {}, {}, {}, "1", "2", "3", {}, {}, {}, {}, {}, {}, {}, {}, {}};
    // A null field reads the same as a missing one, and an unknown key is dropped. The extra value
    // is a number, which shows that the text-only rule applies to known fields alone.
    QTest::newRow("log with null fields and an unknown key")
        << QVariant::fromValue(
               OrderedMap{{"type", "log"}, {"log", "hello"}, {"status", QVariant()}, {"extra", 5}})
        << QVariantList{"log", {}, {}, {}, {}, {}, {}, "hello", {}, {}, {}, {}, {}, {}, {}, {}};
    QTest::newRow("failure") << QVariant::fromValue(OrderedMap{
                                    {"type", "failure"}, {"code", "AUTH_FAILED"}, {"message", "refused"}})
                             << QVariantList{"failure",     {},        {}, {}, {}, {}, {}, {},
                                             "AUTH_FAILED", "refused", {}, {}, {}, {}, {}, {}};
    // The echo flag stays the text "false" at this stage; turning it into a bool is left to
    // HostChallenge::fromEvent.
    QTest::newRow("challenge") << QVariant::fromValue(OrderedMap{
                                      {"type", "challenge"}, {"text", "Enter PIN"}, {"echo", "false"}})
                               << QVariantList{"challenge", {}, {},          {},      {}, {}, {}, {},
                                               {},          {}, "Enter PIN", "false", {}, {}, {}, {}};
    QTest::newRow("proxy credentials")
        << QVariant::fromValue(OrderedMap{{"type", "proxyCredentials"},
                                          {"proxy", "http"},
                                          {"server", "proxy.corp"},
                                          {"port", "3128"},
                                          {"retry", "false"}})
        << QVariantList{"proxyCredentials", {},     {},     {}, {}, {}, {}, {}, {}, {}, {}, {}, "http",
                        "proxy.corp",       "3128", "false"};
    // A type nobody knows is still a readable event. Reading checks the form of the record, not
    // whether its type means something.
    QTest::newRow("unknown type") << QVariant::fromValue(OrderedMap{{"type", "weather"}})
                                  << QVariantList{"weather", {}, {}, {}, {}, {}, {}, {},
                                                  {},        {}, {}, {}, {}, {}, {}, {}};
}

void TestVpnStatusAndEvent::eventRoundTrip() {
    QFETCH(QVariant, input);
    QFETCH(QVariantList, json);

    const EventMessage message = EventMessage::fromJson(input);
    const OrderedMap out = message.toJson();
    const QStringList keys{"type", "status",  "sent", "received", "hour",  "minute", "second", "log",
                           "code", "message", "text", "echo",     "proxy", "server", "port",   "retry"};
    // QCOMPARE leaves the slot when it fails, so a wrong size stops here and the loop below does
    // not index past the end of the entries. A new event field needs a new key above and one more
    // value in each row.
    QCOMPARE(out.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(out.entries()[i].first.toString(), keys[i]);
        QCOMPARE(out.entries()[i].second, json[i]);
    }
    // Reads the output back in. As absent fields are written as null entries, this also proves
    // that a record full of nulls gives an equal message.
    QCOMPARE(EventMessage::fromJson(QVariant::fromValue(out)), message);
}

// Two rules are covered: the input must be a map with a text under "type", and a known field that
// is present must be text. Numbers, reals, bools and byte arrays are refused, not converted.
void TestVpnStatusAndEvent::unreadableEvents_data() {
    QTest::addColumn<QVariant>("input");
    QTest::newRow("null") << QVariant();
    QTest::newRow("text") << QVariant("status");
    QTest::newRow("list") << QVariant(QVariantList{"type", "status"});
    QTest::newRow("no type") << QVariant::fromValue(OrderedMap{{"status", "connected"}});
    QTest::newRow("null type") << QVariant::fromValue(OrderedMap{{"type", QVariant()}});
    QTest::newRow("type a number") << QVariant::fromValue(OrderedMap{{"type", 1}});
    // One bad field spoils the whole event, even though the type and the received count beside it
    // are fine.
    QTest::newRow("sent a number") << QVariant::fromValue(
        OrderedMap{{"type", "flow"}, {"sent", 10}, {"received", "2"}});
    QTest::newRow("log a byte list") << QVariant::fromValue(
        OrderedMap{{"type", "log"}, {"log", QByteArray("x")}});
    QTest::newRow("hour a real") << QVariant(QVariantMap{{"type", "duration"}, {"hour", 1.5}});
    QTest::newRow("status a bool") << QVariant::fromValue(OrderedMap{{"type", "status"}, {"status", true}});
    QTest::newRow("challenge echo a bool")
        << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", "PIN"}, {"echo", true}});
    QTest::newRow("challenge text a number")
        << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", 5}, {"echo", "false"}});
}

void TestVpnStatusAndEvent::unreadableEvents() {
    QFETCH(QVariant, input);
    // Passes only if EventFormatError itself is thrown; a normal return or another exception type
    // fails the row.
    QVERIFY_THROWS_EXCEPTION(EventFormatError, EventMessage::fromJson(input));
}

void TestVpnStatusAndEvent::challenges_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("echo");
    // Takes variants, not strings, so that a row could also pass a value of the wrong type.
    const auto event = [](const QVariant &text, const QVariant &echo) {
        return QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", text}, {"echo", echo}});
    };
    QTest::newRow("hidden answer") << event("Enter PIN", "false") << "Enter PIN" << false;
    QTest::newRow("echoed answer") << event("Your token", "true") << "Your token" << true;
    // The prompt is carried over unchanged: tags and the ampersand are neither stripped nor
    // escaped, so whoever displays it has to treat it as plain text.
    QTest::newRow("markup and Chinese kept as given")
        << event("<b>请输入</b> 验证码 & code", "false") << "<b>请输入</b> 验证码 & code" << false;
    // An empty prompt is valid, unlike a missing one, which refusedChallenges() expects to fail.
    QTest::newRow("empty prompt") << event("", "true") << "" << true;
    // The limit is inclusive: exactly kMaxTextLength characters pass here, and one more is refused
    // in refusedChallenges_data().
    const QString longest(HostChallenge::kMaxTextLength, QLatin1Char('x'));
    QTest::newRow("longest prompt") << event(longest, "false") << longest << false;
}

void TestVpnStatusAndEvent::challenges() {
    QFETCH(QVariant, input);
    QFETCH(QString, text);
    QFETCH(bool, echo);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    QCOMPARE(HostChallenge::fromEvent(EventMessage::fromJson(input)), (HostChallenge{text, echo}));
}

// The echo flag has two spellings, "true" and "false" in lower case. Rows such as "TRUE", "1" and
// "" must fail and not fall back to a default, since the flag decides whether the typed answer is
// visible.
void TestVpnStatusAndEvent::refusedChallenges_data() {
    QTest::addColumn<QVariant>("input");
    const auto event = [](const QVariant &text, const QVariant &echo) {
        return QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", text}, {"echo", echo}});
    };
    QTest::newRow("no text") << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"echo", "false"}});
    QTest::newRow("no echo") << QVariant::fromValue(OrderedMap{{"type", "challenge"}, {"text", "PIN"}});
    QTest::newRow("echo in capitals") << event("PIN", "TRUE");
    QTest::newRow("echo 1") << event("PIN", "1");
    QTest::newRow("echo empty") << event("PIN", "");
    QTest::newRow("prompt one too long")
        << event(QString(HostChallenge::kMaxTextLength + 1, QLatin1Char('x')), "false");
    QTest::newRow("line break") << event("PIN\nOK", "false");
    // The nul is added as a QChar because one inside the literal would end the C string, leaving
    // just "PIN" to be tested.
    QTest::newRow("nul") << event(QString("PIN") + QChar(0) + "x", "false");
    // U+202E makes the text after it display from right to left, so "nip" would show as "pin": the
    // prompt on screen would differ from the one received.
    QTest::newRow("direction override") << event(QString("PIN ") + QChar(0x202E) + "nip", "false");
}

void TestVpnStatusAndEvent::refusedChallenges() {
    QFETCH(QVariant, input);
    // Both steps are inside the check, so a pass does not tell which of the two threw.
    QVERIFY_THROWS_EXCEPTION(EventFormatError, HostChallenge::fromEvent(EventMessage::fromJson(input)));
}

// The limit is 255 bytes of UTF-8, not 255 characters. U+53E3 takes three bytes, so 85 of them
// make 255 and fit, while 86 make 258 and do not. An empty answer and one with a control character
// do not fit either.
void TestVpnStatusAndEvent::answers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("fits");
    QTest::newRow("digits") << "123456" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('7')) << true;
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('7')) << false;
    QTest::newRow("85 Chinese characters, 255 bytes") << QString(85, QChar(0x53E3)) << true;
    QTest::newRow("86 Chinese characters, 258 bytes") << QString(86, QChar(0x53E3)) << false;
    QTest::newRow("tab") << "12\t34" << false;
    // A line feed at the very end counts too; it is not trimmed off before the check.
    QTest::newRow("line break") << "1234\n" << false;
}

void TestVpnStatusAndEvent::answers() {
    QFETCH(QString, answer);
    QFETCH(bool, fits);
    QCOMPARE(HostChallenge::answerFits(answer), fits);
}

namespace {
// Builds a complete proxy event. The parameters are variants so that the refusal rows can pass a
// number as the port or a bool as the retry flag, where the reader wants text.
QVariant proxyEvent(const QVariant &proxy, const QVariant &server, const QVariant &port,
                    const QVariant &retry) {
    return QVariant::fromValue(OrderedMap{{"type", "proxyCredentials"},
                                          {"proxy", proxy},
                                          {"server", server},
                                          {"port", port},
                                          {"retry", retry}});
}
} // namespace

void TestVpnStatusAndEvent::proxyQuestions_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<HostProxyQuestion>("question");
    // Compared with kindLabel(), a space and address(), which ties the wording to the same row as
    // the parsed fields.
    QTest::addColumn<QString>("shown"); // kind and address as the dialog names them
    using K = HostProxyQuestion::Kind;
    QTest::newRow("http, first ask") << proxyEvent("http", "proxy.corp", "3128", "false")
                                     << HostProxyQuestion{K::Http, "proxy.corp", 3128, false}
                                     << "HTTP proxy.corp:3128";
    QTest::newRow("socks, refused before")
        << proxyEvent("socks", "10.0.0.5", "1080", "true")
        << HostProxyQuestion{K::Socks, "10.0.0.5", 1080, true} << "SOCKS 10.0.0.5:1080";
    // The brackets belong to the displayed address alone, where they keep the colons of the host
    // apart from the one before the port. The server field holds the bare "fd00::1".
    QTest::newRow("IPv6 host in brackets")
        << proxyEvent("http", "fd00::1", "8080", "false")
        << HostProxyQuestion{K::Http, "fd00::1", 8080, false} << "HTTP [fd00::1]:8080";
    // Together with the next row this pins the lowest and highest accepted port; 0 and 65536 are
    // refused in refusedProxyQuestions_data().
    QTest::newRow("port 1") << proxyEvent("http", "p", "1", "false")
                            << HostProxyQuestion{K::Http, "p", 1, false} << "HTTP p:1";
    QTest::newRow("port 65535") << proxyEvent("http", "p", "65535", "false")
                                << HostProxyQuestion{K::Http, "p", 65535, false} << "HTTP p:65535";
    const QString longest(HostProxyQuestion::kMaxServerLength, QLatin1Char('h'));
    QTest::newRow("longest host") << proxyEvent("http", longest, "80", "false")
                                  << HostProxyQuestion{K::Http, longest, 80, false}
                                  << "HTTP " + longest + ":80";
}

void TestVpnStatusAndEvent::proxyQuestions() {
    QFETCH(QVariant, input);
    QFETCH(HostProxyQuestion, question);
    QFETCH(QString, shown);
    const HostProxyQuestion read = HostProxyQuestion::fromEvent(EventMessage::fromJson(input));
    QCOMPARE(read, question);
    // Checked after the fields, so a failure here points at the label or the address format and
    // not at the parsing.
    QCOMPARE(QString(read.kindLabel()) + u' ' + read.address(), shown);
}

// The rows spoil one field at a time and keep the others valid, so a row fails for the reason in
// its name. When adding one, keep the remaining fields acceptable.
void TestVpnStatusAndEvent::refusedProxyQuestions_data() {
    QTest::addColumn<QVariant>("input");
    QTest::newRow("no proxy") << QVariant::fromValue(
        OrderedMap{{"type", "proxyCredentials"}, {"server", "p"}, {"port", "80"}, {"retry", "false"}});
    QTest::newRow("proxy in capitals") << proxyEvent("HTTP", "p", "80", "false");
    // Only "http" and "socks" appear as accepted kinds; "https" is refused, not treated as a form
    // of "http".
    QTest::newRow("proxy https") << proxyEvent("https", "p", "80", "false");
    QTest::newRow("no server") << QVariant::fromValue(
        OrderedMap{{"type", "proxyCredentials"}, {"proxy", "http"}, {"port", "80"}, {"retry", "false"}});
    QTest::newRow("empty server") << proxyEvent("http", "", "80", "false");
    QTest::newRow("server one too long") << proxyEvent(
        "http", QString(HostProxyQuestion::kMaxServerLength + 1, QLatin1Char('h')), "80", "false");
    QTest::newRow("server with a line break") << proxyEvent("http", "p\nq", "80", "false");
    QTest::newRow("server with a direction override")
        << proxyEvent("http", QString("p") + QChar(0x202E) + "q", "80", "false");
    QTest::newRow("no port") << QVariant::fromValue(
        OrderedMap{{"type", "proxyCredentials"}, {"proxy", "http"}, {"server", "p"}, {"retry", "false"}});
    QTest::newRow("port 0") << proxyEvent("http", "p", "0", "false");
    QTest::newRow("port 65536") << proxyEvent("http", "p", "65536", "false");
    // This row and the next two would all give 80 in a lenient number parser. The port has to be
    // plain digits with no sign, leading zero or space.
    QTest::newRow("port with a sign") << proxyEvent("http", "p", "+80", "false");
    QTest::newRow("port with a leading zero") << proxyEvent("http", "p", "080", "false");
    QTest::newRow("port with a space") << proxyEvent("http", "p", " 80", "false");
    // U+0668 is the Arabic-Indic digit eight, so the text reads as 88. QChar::isDigit() accepts
    // such digits, so a check built on it would let this through.
    QTest::newRow("port in Arabic-Indic digits")
        << proxyEvent("http", "p", QString(2, QChar(0x0668)), "false");
    // The number 80 is in range but is not text, so the event is refused all the same.
    QTest::newRow("port a number") << proxyEvent("http", "p", 80, "false");
    QTest::newRow("no retry") << QVariant::fromValue(
        OrderedMap{{"type", "proxyCredentials"}, {"proxy", "http"}, {"server", "p"}, {"port", "80"}});
    QTest::newRow("retry 1") << proxyEvent("http", "p", "80", "1");
    QTest::newRow("retry in capitals") << proxyEvent("http", "p", "80", "True");
    QTest::newRow("retry a bool") << proxyEvent("http", "p", "80", true);
}

void TestVpnStatusAndEvent::refusedProxyQuestions() {
    QFETCH(QVariant, input);
    QVERIFY_THROWS_EXCEPTION(EventFormatError, HostProxyQuestion::fromEvent(EventMessage::fromJson(input)));
}

// Names and passwords share the limit of 255 UTF-8 bytes and the ban on control characters. They
// differ on emptiness: a name is required, a password may be empty.
void TestVpnStatusAndEvent::proxyCredentialProblems_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<ProxyCredentials::Problem>("problem");
    using P = ProxyCredentials::Problem;
    QTest::newRow("a pair") << "alice"
                            << "s3cret pass" << P::None;
    QTest::newRow("empty password") << "alice"
                                    << "" << P::None;
    // The name reaches 255 bytes with one-byte letters, the password with 85 characters of three
    // bytes each.
    QTest::newRow("255 bytes each") << QString(255, QLatin1Char('u')) << QString(85, QChar(0x53E3))
                                    << P::None;
    QTest::newRow("no user name") << ""
                                  << "pw" << P::NoUsername;
    QTest::newRow("user name of 256 bytes") << QString(256, QLatin1Char('u')) << "pw" << P::UsernameTooLong;
    QTest::newRow("user name of 86 Chinese characters")
        << QString(86, QChar(0x53E3)) << "pw" << P::UsernameTooLong;
    QTest::newRow("tab in the user name") << "al\tice"
                                          << "pw" << P::UsernameControl;
    QTest::newRow("password of 256 bytes") << "alice" << QString(256, QLatin1Char('p')) << P::PasswordTooLong;
    QTest::newRow("line break in the password") << "alice"
                                                << "pw\n"
                                                << P::PasswordControl;
    // Both values hold a control character, but one problem is returned, so the order of the
    // checks matters: the name's comes first.
    QTest::newRow("the user name's problem first") << "a\x01"
                                                   << "b\x01" << P::UsernameControl;
}

void TestVpnStatusAndEvent::proxyCredentialProblems() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(ProxyCredentials::Problem, problem);
    QCOMPARE((ProxyCredentials{username, password}.problem()), problem);
}

// The stored form is the name, one line feed, then the password. An empty optional marks text that
// cannot be read as such a pair, which is reported without an exception.
void TestVpnStatusAndEvent::storedProxyCredentials_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<std::optional<ProxyCredentials>>("read");
    QTest::newRow("a pair") << "alice\ns3cret" << std::optional(ProxyCredentials{"alice", "s3cret"});
    // The line feed is what counts: with nothing after it the password is empty, while "alice"
    // alone is no pair at all.
    QTest::newRow("empty password") << "alice\n" << std::optional(ProxyCredentials{"alice", ""});
    // Spaces can be part of a name or password, so nothing is trimmed on either side.
    QTest::newRow("spaces kept") << " a b \n c d " << std::optional(ProxyCredentials{" a b ", " c d "});
    QTest::newRow("no line feed") << "alice" << std::optional<ProxyCredentials>();
    QTest::newRow("no user name") << "\npw" << std::optional<ProxyCredentials>();
    // With two line feeds it would be unclear where the name ends, so the text is refused instead
    // of being split at the first or last one.
    QTest::newRow("two line feeds") << "a\nb\nc" << std::optional<ProxyCredentials>();
    // Splitting at the line feed would leave "a\r" as the name, and a control character is not
    // allowed there.
    QTest::newRow("carriage return") << "a\r\nb" << std::optional<ProxyCredentials>();
    QTest::newRow("password too long")
        << "a\n" + QString(256, QLatin1Char('p')) << std::optional<ProxyCredentials>();
    QTest::newRow("empty") << "" << std::optional<ProxyCredentials>();
}

void TestVpnStatusAndEvent::storedProxyCredentials() {
    QFETCH(QString, stored);
    QFETCH(std::optional<ProxyCredentials>, read);
    QCOMPARE(ProxyCredentials::fromStored(stored), read);
    // Only readable rows have something to write back. The result must equal the stored text
    // exactly, so reading and saving again changes nothing.
    if (read) {
        QCOMPARE(read->toStored(), stored);
    }
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestVpnStatusAndEvent)
#include "tst_vpnStatusAndEvent.moc"
