// One-time codes over the real host with the simulated driver: the challenge event, the
// answerChallenge call and its refusals, and how a wrong, missing or abandoned answer ends.

#include "challengeCalls.h"
#include "hostTestFixture.h"

using channel::Envelope;
using channel::OrderedMap;
namespace names = channel::names;

namespace {

// The host is started with this code and the answers use it. The tests also search logs for it, so
// it must be a text that does not turn up there by chance.
const QString kCode = QStringLiteral("884211");
const QString kProfile = QStringLiteral("client\nstatic-challenge \"Enter your PIN\" 1\n");

} // namespace

// Most tests begin with connectUntilChallenge, which leaves the tunnel connecting and the
// challenge open, then answer, wait or disconnect and read events up to the resulting status.
// Reading consumes events in order, so each wait starts where the last one stopped. An answer is
// accepted only while a challenge is open; at other times it gets INVALID_ARGUMENT.
class TestHostChallenge : public QObject {
    Q_OBJECT
private slots:
    void init() { m_fixture = std::make_unique<HostFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void challengeTextAndEcho_data();
    void challengeTextAndEcho();
    void rightCodeBringsTheTunnelUp();
    void wrongCodeFailsAndTheNextConnectWorks();
    void badAnswersAreRefused_data();
    void badAnswersAreRefused();
    void unansweredChallengeTimesOut();
    void disconnectCancelsTheChallenge();

private:
    // Starts a host, connects with this profile and reads up to the challenge event.
    std::unique_ptr<RawChannelClient> connectUntilChallenge(const QString &profile, OrderedMap *challenge,
                                                            QStringList hostArguments = {});

    std::unique_ptr<HostFixture> m_fixture;
};

std::unique_ptr<RawChannelClient> TestHostChallenge::connectUntilChallenge(const QString &profile,
                                                                           OrderedMap *challenge,
                                                                           QStringList hostArguments) {
    return connectUntilEvent(*m_fixture, hostArguments << "--sim-challenge-code" << kCode, profile,
                             isChallengeEvent, "the challenge", challenge);
}

void TestHostChallenge::challengeTextAndEcho_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("echo");
    QTest::newRow("quoted, echoed") << "static-challenge \"Enter your PIN\" 1"
                                    << "Enter your PIN"
                                    << "true";
    QTest::newRow("hidden") << "static-challenge Token 0"
                            << "Token"
                            << "false";
    QTest::newRow("escaped quote") << R"(static-challenge "Code from \"Keyfob\"" 1)"
                                   << "Code from \"Keyfob\""
                                   << "true";
}

// The event carries the prompt as the profile gives it, and the tunnel stays connecting.
void TestHostChallenge::challengeTextAndEcho() {
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(QString, echo);
    OrderedMap challenge;
    auto client = connectUntilChallenge("client\n" + line + "\n", &challenge);
    QVERIFY(client);
    QCOMPARE(challenge.value(names::kChallengeText.toString()).toString(), text);
    QCOMPARE(challenge.value(names::kChallengeEcho.toString()).toString(), echo);
    QCOMPARE(vpnStatus(*client), QStringLiteral("connecting"));
}

void TestHostChallenge::rightCodeBringsTheTunnelUp() {
    OrderedMap challenge;
    auto client = connectUntilChallenge(kProfile, &challenge);
    QVERIFY(client);
    const auto answered = client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(answered && answered->kind == Envelope::Kind::Success && !answered->result.isValid());
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QVERIFY(failuresOf(up.events).isEmpty());

    // Answered once: a second answer has nothing to answer.
    const auto again = client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(again && again->kind == Envelope::Kind::Error);
    QCOMPARE(again->code, QStringLiteral("INVALID_ARGUMENT"));

    QVERIFY(succeeded(client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QCOMPARE(m_fixture->host().stop(), 0); // all of its output
    QVERIFY(m_fixture->host().log().contains("answered the challenge"));
    QVERIFY(!m_fixture->host().log().contains(kCode));
}

void TestHostChallenge::wrongCodeFailsAndTheNextConnectWorks() {
    OrderedMap challenge;
    auto client = connectUntilChallenge(kProfile, &challenge);
    QVERIFY(client);
    const QString wrong = QStringLiteral("551930");
    QVERIFY(succeeded(client->callMethod(names::kAnswerChallenge.toString(), answerArgument(wrong))));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    const QString problem = failureProblem(down.events, names::kAuthFailed.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(!statusesOf(down.events).contains("connected"));

    // The user tries again, and is asked again.
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example", "pw", kProfile))));
    const AwaitedEvents asked =
        eventsUntil(*client, isChallengeEvent, "the second challenge", kSimulatedStatusLimitMs);
    QVERIFY2(asked.arrived(), asked.failure());
    QVERIFY(succeeded(client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());

    QCOMPARE(m_fixture->host().stop(), 0); // all of its output
    const QString log = m_fixture->host().log();
    QVERIFY(log.contains("answered the challenge"));
    QVERIFY(!log.contains(wrong) && !log.contains(kCode));
    for (const QString &line : logsOf(down.events + up.events))
        QVERIFY(!line.contains(wrong) && !line.contains(kCode));
}

void TestHostChallenge::badAnswersAreRefused_data() {
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("secretPart"); // must not come back in the message
    QTest::newRow("no map") << QVariant(kCode) << kCode;
    QTest::newRow("no Answer") << QVariant::fromValue(OrderedMap{{"Code", kCode}}) << kCode;
    QTest::newRow("Answer not text") << answerArgument(884211) << QString();
    QTest::newRow("over 255 bytes") << answerArgument(QString(256, u'7')) << QString(256, u'7');
    // 128 two-byte characters: 256 UTF-8 bytes though only 128 characters.
    QTest::newRow("over 255 UTF-8 bytes")
        << answerArgument(QString(128, QChar(0x00e9))) << QString(128, QChar(0x00e9));
    QTest::newRow("line feed") << answerArgument("8842\n11") << "8842";
    QTest::newRow("NUL") << answerArgument(QString::fromUtf16(u"8842\u000011", 7)) << "8842";
    QTest::newRow("DEL") << answerArgument("8842\x7f"
                                           "11")
                         << "8842";
}

// Each refusal leaves the challenge waiting: the right code still brings the tunnel up.
void TestHostChallenge::badAnswersAreRefused() {
    QFETCH(QVariant, argument);
    QFETCH(QString, secretPart);
    OrderedMap challenge;
    auto client = connectUntilChallenge(kProfile, &challenge);
    QVERIFY(client);
    const auto refused = client->callMethod(names::kAnswerChallenge.toString(), argument);
    QVERIFY(refused && refused->kind == Envelope::Kind::Error);
    QCOMPARE(refused->code, QStringLiteral("INVALID_ARGUMENT"));
    const QString message = refused->message.toString();
    QVERIFY(!message.isEmpty());
    if (!secretPart.isEmpty())
        QVERIFY2(!message.contains(secretPart), qPrintable(message));

    QVERIFY(succeeded(client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
}

void TestHostChallenge::unansweredChallengeTimesOut() {
    OrderedMap challenge;
    auto client = connectUntilChallenge(kProfile, &challenge, {"--sim-challenge-timeout", "300"});
    QVERIFY(client);
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    const QString problem = failureProblem(down.events, names::kTimedOut.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const auto late = client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(late && late->kind == Envelope::Kind::Error);
    QCOMPARE(late->code, QStringLiteral("INVALID_ARGUMENT"));
}

// A disconnect while the code is asked for is the user's choice: no failure, and nothing
// waits for an answer afterwards.
void TestHostChallenge::disconnectCancelsTheChallenge() {
    OrderedMap challenge;
    auto client = connectUntilChallenge(kProfile, &challenge);
    QVERIFY(client);
    QVERIFY(succeeded(client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    QVERIFY(failuresOf(down.events).isEmpty());
    const auto late = client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(late && late->kind == Envelope::Kind::Error);
    QCOMPARE(late->code, QStringLiteral("INVALID_ARGUMENT"));

    // Without a static-challenge the tunnel comes up with no question.
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example", "pw", "client\n"))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QVERIFY(std::none_of(up.events.cbegin(), up.events.cend(), isChallengeEvent));
}

QTEST_GUILESS_MAIN(TestHostChallenge)
#include "tst_hostChallenge.moc"
