// The challenges in openvpn's password lines, and the passwords that carry their answers.
// The accepted lines are the ones openvpn 2.6 wrote in the tunnel lab.

#include "drivers/openvpnChallenge.h"

#include <QTest>

// Checks plain functions from text to values, with no openvpn running. The tables put the longest
// accepted value next to the first one refused, so that a limit moved by one shows.
class TestOpenvpnChallengeLines : public QObject {
    Q_OBJECT
private slots:
    void readsAuthRequests_data();
    void readsAuthRequests();
    void readsDynamicChallenges_data();
    void readsDynamicChallenges();
    void refusesMalformedDynamicChallenges_data();
    void refusesMalformedDynamicChallenges();
    void answerPasswords_data();
    void answerPasswords();
};

namespace {

const QString kNeed = QStringLiteral("Need 'Auth' username/password");
const QString kFailed = QStringLiteral("Verification Failed: 'Auth' ['CRV1:");

// Puts the opening and closing around the four fields, which are separated by colons: flags, state
// id, user name in base64, and text.
QString dynamicLine(const QString &fields) {
    return kFailed + fields + QStringLiteral("']");
}

QString base64(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// An unreadable request must not carry a challenge either, so rows with `readable` false have
// `challenged` false and fillers after that.
void TestOpenvpnChallengeLines::readsAuthRequests_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("challenged");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("echo");
    QTest::newRow("plain") << kNeed << true << false << "" << false;
    // The comma after the flag is the one that splits; the one inside the text belongs to the
    // text.
    QTest::newRow("echoed, comma in text")
        << kNeed + " SC:1,Enter PIN, please" << true << true << "Enter PIN, please" << true;
    QTest::newRow("hidden") << kNeed + " SC:0,Token" << true << true << "Token" << false;
    QTest::newRow("empty text") << kNeed + " SC:0," << true << true << "" << false;
    // The limit itself is still accepted, and the next row is one byte over it.
    QTest::newRow("longest text") << kNeed + " SC:1," + QString(kMaxChallengeTextBytes, u'x') << true << true
                                  << QString(kMaxChallengeTextBytes, u'x') << true;
    QTest::newRow("text too long") << kNeed + " SC:1," + QString(kMaxChallengeTextBytes + 1, u'x') << false
                                   << false << "" << false;
    // The limit counts UTF-8 bytes, not characters. This letter takes two bytes, so half the limit
    // plus one of them is too long although the number of characters is far below it.
    QTest::newRow("two-byte text too long")
        << kNeed + " SC:1," + QString(kMaxChallengeTextBytes / 2 + 1, QChar(0xe9)) << false << false << ""
        << false;
    QTest::newRow("unknown flag") << kNeed + " SC:2,Token" << false << false << "" << false;
    QTest::newRow("no comma") << kNeed + " SC:1" << false << false << "" << false;
    // The flag is a single digit: "10" must not be read as 1 with something after it.
    QTest::newRow("two digits") << kNeed + " SC:10,Token" << false << false << "" << false;
    QTest::newRow("no space") << kNeed + "SC:1,Token" << false << false << "" << false;
    QTest::newRow("other words") << kNeed + " please" << false << false << "" << false;
    // An escape character could steer the terminal or log that shows the text, so the whole line
    // is refused instead of being stripped of it.
    QTest::newRow("control character") << kNeed + " SC:1,Tok\x1b[2Jen" << false << false << "" << false;
    QTest::newRow("another secret") << "Need 'Private Key' password" << false << false << "" << false;
}

void TestOpenvpnChallengeLines::readsAuthRequests() {
    QFETCH(QString, body);
    QFETCH(bool, readable);
    QFETCH(bool, challenged);
    QFETCH(QString, text);
    QFETCH(bool, echo);
    const AuthRequest request = readAuthRequest(body);
    QCOMPARE(request.readable, readable);
    QCOMPARE(request.challenge.has_value(), challenged);
    // The challenge may be dereferenced here because the comparison above has already ended the
    // test if it was missing.
    if (challenged) {
        QCOMPARE(request.challenge->text, text);
        QCOMPARE(request.challenge->echo, echo);
    }
}

void TestOpenvpnChallengeLines::readsDynamicChallenges_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("stateId");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("required");
    // "Ym9i" is base64 for "bob". The first three colons split the fields, so the one after "code"
    // stays in the text.
    QTest::newRow("from the lab") << dynamicLine("R,E:st4te:Ym9i:Enter the code: from token") << "st4te"
                                  << "bob"
                                  << "Enter the code: from token" << true << true;
    // An empty flags field is allowed and means neither echo nor a required response. The last
    // colon must be there even when no text follows it.
    QTest::newRow("no flags, no text")
        << dynamicLine(":Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l:Y3Ix:") << "Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l"
        << "cr1"
        << "" << false << false;
    QTest::newRow("flags reversed") << dynamicLine("E,R:s:Y3Ix:PIN") << "s"
                                    << "cr1"
                                    << "PIN" << true << true;
    QTest::newRow("required only") << dynamicLine("R:s:Y3Ix:PIN") << "s"
                                   << "cr1"
                                   << "PIN" << false << true;
    QTest::newRow("longest state id")
        << dynamicLine("R:" + QString(kMaxChallengeStateBytes, u'a') + ":Y3Ix:PIN")
        << QString(kMaxChallengeStateBytes, u'a') << "cr1"
        << "PIN" << false << true;
    QTest::newRow("UTF-8 user name") << dynamicLine("R:s:" + base64("j\xc3\xb6rg") + ":PIN") << "s"
                                     << QString::fromUtf8("j\xc3\xb6rg") << "PIN" << false << true;
    // The text itself contains the two characters that close the line, so the closing has to be
    // looked for at the very end and not at its first appearance.
    QTest::newRow("brackets in text") << dynamicLine("R:s:Y3Ix:['x']") << "s"
                                      << "cr1"
                                      << "['x']" << false << true;
}

void TestOpenvpnChallengeLines::readsDynamicChallenges() {
    QFETCH(QString, body);
    const std::optional<DynamicChallenge> challenge = readDynamicChallenge(body);
    QVERIFY(challenge);
    // QTEST compares with the column of the given name in the current row, so these names must
    // match the ones added above.
    QTEST(challenge->stateId, "stateId");
    QTEST(challenge->username, "username");
    QTEST(challenge->text, "text");
    QTEST(challenge->echo, "echo");
    QTEST(challenge->responseRequired, "required");
}

// Each row departs from a good line in one point, so a refusal can be put down to that point.
void TestOpenvpnChallengeLines::refusesMalformedDynamicChallenges_data() {
    QTest::addColumn<QString>("body");
    QTest::newRow("plain refusal") << "Verification Failed: 'Auth'";
    QTest::newRow("another realm") << "Verification Failed: 'Private Key' ['CRV1:R:s:Y3Ix:PIN']";
    QTest::newRow("no closing") << kFailed + "R:s:Y3Ix:PIN";
    // Three fields where four are needed. An empty text would still have its colon, as in "no
    // flags, no text".
    QTest::newRow("too few fields") << dynamicLine("R:s:Y3Ix");
    QTest::newRow("unknown flag") << dynamicLine("R,X:s:Y3Ix:PIN");
    QTest::newRow("flag twice") << dynamicLine("E,E:s:Y3Ix:PIN");
    // The comma promises a second flag that is not there; this differs from a wholly empty flags
    // field, which is accepted.
    QTest::newRow("empty flag") << dynamicLine("R,:s:Y3Ix:PIN");
    QTest::newRow("empty state id") << dynamicLine("R::Y3Ix:PIN");
    QTest::newRow("space in state id") << dynamicLine("R:s t:Y3Ix:PIN");
    QTest::newRow("state id too long")
        << dynamicLine("R:" + QString(kMaxChallengeStateBytes + 1, u'a') + ":Y3Ix:PIN");
    QTest::newRow("no user name") << dynamicLine("R:s::PIN");
    // QByteArray::fromBase64 skips characters outside the alphabet unless told to stop at errors,
    // so this row and the next one need strict decoding to be refused.
    QTest::newRow("not base64") << dynamicLine("R:s:Y3I*:PIN");
    QTest::newRow("base64 unpadded") << dynamicLine("R:s:Ym9:PIN");
    QTest::newRow("user name with line feed") << dynamicLine("R:s:" + base64("a\nb") + ":PIN");
    // The bytes 0xff and 0xfe do not occur in UTF-8. The base64 around them is correct, so the
    // check has to come after decoding.
    QTest::newRow("user name not UTF-8") << dynamicLine("R:s:" + base64("\xff\xfe") + ":PIN");
    QTest::newRow("user name too long") << dynamicLine("R:s:" + base64(QByteArray(256, 'u')) + ":PIN");
    QTest::newRow("text with escape") << dynamicLine("R:s:Y3Ix:P\x1bIN");
    QTest::newRow("text too long") << dynamicLine("R:s:Y3Ix:" + QString(kMaxChallengeTextBytes + 1, u'x'));
}

void TestOpenvpnChallengeLines::refusesMalformedDynamicChallenges() {
    QFETCH(QString, body);
    QVERIFY(!readDynamicChallenge(body));
}

// The encodings are the ones openvpn's management notes give; a password longer than the 255
// bytes openvpn takes is not made at all.
void TestOpenvpnChallengeLines::answerPasswords_data() {
    QTest::addColumn<bool>("isStatic");
    QTest::addColumn<QString>("first"); // the password, or the state id
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // empty: none
    // Password and answer are encoded separately: "bar" becomes YmFy and "8675309" becomes
    // ODY3NTMwOQ==, padding included.
    QTest::newRow("static") << true << "bar"
                            << "8675309"
                            << "SCRV1:YmFy:ODY3NTMwOQ==";
    // An empty answer is still an answer: the second colon stays, with nothing after it.
    QTest::newRow("static, empty answer") << true << "bar"
                                          << ""
                                          << "SCRV1:YmFy:";
    // 93 bytes make 124 in base64, so the whole is 6 + 124 + 1 + 124 = 255 bytes. With 94 in the
    // next row the second part grows to 128 and the whole to 259.
    QTest::newRow("static, just fits")
        << true << QString(93, u'p') << QString(93, u'a')
        << "SCRV1:" + base64(QByteArray(93, 'p')) + ":" + base64(QByteArray(93, 'a'));
    QTest::newRow("static, too long") << true << QString(93, u'p') << QString(94, u'a') << "";
    QTest::newRow("dynamic") << false << "Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l"
                             << "8675309"
                             << "CRV1::Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l::8675309";
    // Nothing is encoded here: 6 + 128 + 2 + 119 = 255 bytes. One more character in the answer
    // makes 256, and no password.
    QTest::newRow("dynamic, just fits") << false << QString(128, u's') << QString(119, u'a')
                                        << "CRV1::" + QString(128, u's') + "::" + QString(119, u'a');
    QTest::newRow("dynamic, too long") << false << QString(128, u's') << QString(120, u'a') << "";
    // 60 letters of two bytes each are 120 bytes, which again makes 256, although the password
    // would have just 196 characters.
    QTest::newRow("dynamic, too many UTF-8 bytes")
        << false << QString(128, u's') << QString(60, QChar(0xe9)) << "";
    // Chained calls of QString::arg() would take these for place markers of their own and garble
    // the answer; the text must come through unchanged.
    QTest::newRow("dynamic, %1 in the answer") << false << "s"
                                               << "%1%2"
                                               << "CRV1::s::%1%2";
}

void TestOpenvpnChallengeLines::answerPasswords() {
    QFETCH(bool, isStatic);
    QFETCH(QString, first);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    const std::optional<QString> password =
        isStatic ? staticChallengePassword(first, answer) : dynamicChallengePassword(first, answer);
    // A missing password turns into a null string, which Qt holds equal to the empty one that
    // stands for "none" in the table.
    QCOMPARE(password.value_or(QString()), expected);
}

QTEST_GUILESS_MAIN(TestOpenvpnChallengeLines)
#include "tst_openvpnChallengeLines.moc"
