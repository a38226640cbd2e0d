// A proxy's user name and password over the real host with the simulated driver: the
// proxyCredentials event, the answerProxyCredentials call and its refusals, and how a wrong,
// missing or abandoned answer ends.

#include "hostTestFixture.h"
#include "proxyCalls.h"

using channel::Envelope;
using channel::OrderedMap;
namespace names = channel::names;

namespace {

// This pair is given both to the simulated driver as the one to expect and to the tests as the
// right answer. The password is unusual enough that finding it in a log or an event can only mean
// it leaked.
const QString kUser = QStringLiteral("office-7731");
const QString kPass = QStringLiteral("Gl4cier-Owl");
// With stdin in place of a file name, the profile holds no credentials, so they have to be asked
// for. The final line feed lets a test append further lines.
const QString kProfile =
    QStringLiteral("client\nproto tcp-client\nhttp-proxy proxy.office.example 3128 stdin basic\n");

} // namespace

// The tests share one path: connectUntilAsked starts a host and brings a client to the waiting
// question, the test answers, refuses to answer or disconnects, and then reads events up to the
// status that should follow. Events are read in order from one client, so whatever came before
// that status is in the returned list and can be checked for things that must not have happened.
class TestHostProxyCredentials : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so no waiting
    // question or count of wrong answers is carried from one to the next.
    void init() { m_fixture = std::make_unique<HostFixture>(); }
    // Runs after a failed test as well. The test's own client is a local variable and is gone by
    // then, so it never outlives the fixture.
    void cleanup() { m_fixture.reset(); }

    void questionNamesTheProxy_data();
    void questionNamesTheProxy();
    void rightPairBringsTheTunnelUp();
    void wrongPairsAreAskedForAgainThenFail();
    void badAnswersAreRefused_data();
    void badAnswersAreRefused();
    void unansweredQuestionTimesOut();
    void disconnectCancelsTheQuestion();
    void proxyComesBeforeTheChallenge();

private:
    // Starts a host, connects with this profile and reads up to the proxy's question.
    std::unique_ptr<RawChannelClient> connectUntilAsked(const QString &profile, OrderedMap *question,
                                                        QStringList hostArguments = {});
    // The result holds every event read on the way, with the question last; callers rely on that
    // when they use constLast().
    AwaitedEvents nextQuestion(RawChannelClient &client) {
        return eventsUntil(client, isProxyCredentialsEvent, "the proxy's question", kSimulatedStatusLimitMs);
    }

    std::unique_ptr<HostFixture> m_fixture;
};

// Callers must check the returned client before they use it or the question. The host arguments
// are taken by value because the expected user name and password are appended to them here.
std::unique_ptr<RawChannelClient> TestHostProxyCredentials::connectUntilAsked(const QString &profile,
                                                                              OrderedMap *question,
                                                                              QStringList hostArguments) {
    return connectUntilEvent(
        *m_fixture, hostArguments << "--sim-proxy-username" << kUser << "--sim-proxy-password" << kPass,
        profile, isProxyCredentialsEvent, "the proxy's question", question);
}

void TestHostProxyCredentials::questionNamesTheProxy_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::newRow("http") << "http-proxy proxy.office.example 3128 stdin basic"
                          << "http"
                          << "proxy.office.example"
                          << "3128";
    // The method auto leads to a question just as stdin does.
    QTest::newRow("http by address") << "http-proxy 10.20.0.1 8080 auto"
                                     << "http"
                                     << "10.20.0.1"
                                     << "8080";
    QTest::newRow("socks") << "socks-proxy socks.office.example 1085 stdin"
                           << "socks"
                           << "socks.office.example"
                           << "1085";
    // The profile line gives no port, yet the event must carry one: 1080, which is filled in for
    // it.
    QTest::newRow("socks, openvpn's port") << "socks-proxy socks.office.example"
                                           << "socks"
                                           << "socks.office.example"
                                           << "1080";
}

// The event names the proxy as the profile does, is not a retry, and the tunnel stays connecting.
void TestHostProxyCredentials::questionNamesTheProxy() {
    QFETCH(QString, line);
    QFETCH(QString, proxy);
    QFETCH(QString, server);
    QFETCH(QString, port);
    OrderedMap question;
    auto client = connectUntilAsked("client\nproto tcp-client\n" + line + "\n", &question);
    QVERIFY(client);
    QCOMPARE(proxyKey(question, names::kProxyKind), proxy);
    QCOMPARE(proxyKey(question, names::kProxyServer), server);
    QCOMPARE(proxyKey(question, names::kProxyPort), port);
    QCOMPARE(proxyKey(question, names::kProxyRetry), QStringLiteral("false"));
    // The four keys checked above and the event's type. A key added to the event fails here until
    // this test knows about it.
    QCOMPARE(question.size(), 5);
    // The host still answers other calls while the question waits.
    QCOMPARE(vpnStatus(*client), QStringLiteral("connecting"));
}

void TestHostProxyCredentials::rightPairBringsTheTunnelUp() {
    OrderedMap question;
    auto client = connectUntilAsked(kProfile, &question);
    QVERIFY(client);
    const auto answered =
        client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass));
    // Success carries no value: the outcome of the answer comes later, as events.
    QVERIFY(answered && answered->kind == Envelope::Kind::Success && !answered->result.isValid());
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QVERIFY(failuresOf(up.events).isEmpty());

    // Answered once: a second answer has nothing to answer.
    const auto again =
        client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass));
    QVERIFY(again && again->kind == Envelope::Kind::Error);
    QCOMPARE(again->code, QStringLiteral("INVALID_ARGUMENT"));

    QVERIFY(succeeded(client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    // The host is stopped before its log is read, because a search for something that must be
    // absent proves nothing on half a log.
    QCOMPARE(m_fixture->host().stop(), 0); // all of its output
    const QString log = m_fixture->host().log();
    // Shows that the log does cover the answer, which gives the next check its meaning.
    QVERIFY(log.contains("answered the proxy's question"));
    QVERIFY(!log.contains(kPass));
    // The password must not come back to clients either, neither on the way up nor on the way
    // down.
    for (const OrderedMap &event : up.events + down.events)
        QVERIFY2(!describeEvent(event).contains(kPass), qPrintable(describeEvent(event)));
}

// Three wrong pairs are asked for again with retry true; the fourth ends the connect, and the
// next connect asks afresh.
void TestHostProxyCredentials::wrongPairsAreAskedForAgainThenFail() {
    OrderedMap question;
    auto client = connectUntilAsked(kProfile, &question);
    QVERIFY(client);
    const QString wrong = QStringLiteral("Wr0ng-Pass");
    // Wrong answers 1, 2 and 3 each bring a new question. With the first one, which had retry
    // false, that makes four questions for one connect.
    for (int retry = 1; retry <= 3; ++retry) {
        QVERIFY(succeeded(
            client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, wrong))));
        const AwaitedEvents asked = nextQuestion(*client);
        QVERIFY2(asked.arrived(), asked.failure());
        QCOMPARE(proxyKey(asked.events.constLast(), names::kProxyRetry), QStringLiteral("true"));
        // The connect goes on between the attempts; the client does not have to start it again.
        QVERIFY(!statusesOf(asked.events).contains("disconnected"));
    }
    // The fourth wrong answer, with no attempts left.
    QVERIFY(
        succeeded(client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, wrong))));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    // failureProblem gives an empty text when the events hold the expected failure, and otherwise
    // says what is wrong with them.
    const QString problem = failureProblem(down.events, names::kAuthFailed.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The connect ends without a fifth question.
    QVERIFY(std::none_of(down.events.cbegin(), down.events.cend(), isProxyCredentialsEvent));

    // Same host and same client on purpose: a count left over from the failed connect would show
    // up as retry true in the next question.
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example", "pw", kProfile))));
    const AwaitedEvents askedAfresh = nextQuestion(*client);
    QVERIFY2(askedAfresh.arrived(), askedAfresh.failure());
    QCOMPARE(proxyKey(askedAfresh.events.constLast(), names::kProxyRetry), QStringLiteral("false"));
    QVERIFY(
        succeeded(client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(m_fixture->host().stop(), 0);
    // A wrong password is kept out of the log too, since it may be a near miss of the real one.
    QVERIFY(!m_fixture->host().log().contains(wrong));
}

void TestHostProxyCredentials::badAnswersAreRefused_data() {
    // A plain QVariant, because some rows pass something that is not a map at all.
    QTest::addColumn<QVariant>("argument");
    // Rows with a missing or mistyped entry expect the key, "Password"; rows whose text itself is
    // unacceptable expect the plain words "user name" or "password".
    QTest::addColumn<QString>("field");      // the message names it
    QTest::addColumn<QString>("secretPart"); // must not come back in the message
    QTest::newRow("no map") << QVariant(kPass) << "Password" << kPass;
    // The user name counts as secret here as well: the refusal must not repeat the part of the
    // answer that was fine.
    QTest::newRow("no Password") << QVariant::fromValue(OrderedMap{{"Username", kUser}}) << "Password"
                                 << kUser;
    QTest::newRow("Password not text") << proxyAnswer(kUser, 7731) << "Password" << kUser;
    // One byte over the limit, as each u is a single byte in UTF-8.
    QTest::newRow("user name over 255 bytes")
        << proxyAnswer(QString(256, u'u'), kPass) << "user name" << QString(256, u'u');
    // 128 two-byte characters: 256 UTF-8 bytes though only 128 characters.
    QTest::newRow("password over 255 UTF-8 bytes")
        << proxyAnswer(kUser, QString(128, QChar(0x00e9))) << "password" << QString(128, QChar(0x00e9));
    // Only the part before the line feed is searched for, so a message that quotes the password up
    // to the break is caught too.
    QTest::newRow("line feed in the password") << proxyAnswer(kUser, "Gl4cier\nOwl") << "password"
                                               << "Gl4cier";
    // The length 9 is given explicitly because the text would otherwise end at the NUL: seven
    // characters, the NUL and the x.
    QTest::newRow("quote and NUL in the user name")
        << proxyAnswer(QString::fromUtf16(u"off\"ice\u0000x", 9), kPass) << "user name"
        << "off\"ice";
}

// Each refusal names the field and leaves the question waiting: the right pair still works.
void TestHostProxyCredentials::badAnswersAreRefused() {
    QFETCH(QVariant, argument);
    QFETCH(QString, field);
    QFETCH(QString, secretPart);
    OrderedMap question;
    auto client = connectUntilAsked(kProfile, &question);
    QVERIFY(client);
    const auto refused = client->callMethod(names::kAnswerProxyCredentials.toString(), argument);
    QVERIFY(refused && refused->kind == Envelope::Kind::Error);
    QCOMPARE(refused->code, QStringLiteral("INVALID_ARGUMENT"));
    const QString message = refused->message.toString();
    QVERIFY2(message.contains(field), qPrintable(message));
    QVERIFY2(!message.contains(secretPart), qPrintable(message));

    // Sent on the same connection with no new question in between, so it can only succeed if the
    // refusal left the first one open.
    QVERIFY(
        succeeded(client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
}

void TestHostProxyCredentials::unansweredQuestionTimesOut() {
    OrderedMap question;
    // The time limit for the one-time code also governs the proxy's question; a small value keeps
    // the test short.
    auto client = connectUntilAsked(kProfile, &question, {"--sim-challenge-timeout", "300"});
    QVERIFY(client);
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    // Silence has its own failure code, apart from that for wrong pairs.
    const QString problem = failureProblem(down.events, names::kTimedOut.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The question went away with the connect, so a late answer is refused like one that was never
    // asked for.
    const auto late =
        client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass));
    QVERIFY(late && late->kind == Envelope::Kind::Error);
    QCOMPARE(late->code, QStringLiteral("INVALID_ARGUMENT"));
}

// A disconnect while the proxy's question waits is the user's choice: no failure, and nothing
// waits for an answer afterwards.
void TestHostProxyCredentials::disconnectCancelsTheQuestion() {
    OrderedMap question;
    auto client = connectUntilAsked(kProfile, &question);
    QVERIFY(client);
    QVERIFY(succeeded(client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
    QVERIFY2(down.arrived(), down.failure());
    // This is what sets a disconnect apart from the time-out, which reaches the same status but
    // reports a failure first.
    QVERIFY(failuresOf(down.events).isEmpty());
    const auto late =
        client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass));
    QVERIFY(late && late->kind == Envelope::Kind::Error);
    QCOMPARE(late->code, QStringLiteral("INVALID_ARGUMENT"));

    // Without a proxy the tunnel comes up with no question.
    QVERIFY(succeeded(client->callMethod("connect", connectArgument("vpn1.example", "pw", "client\n"))));
    // The host still has its proxy user name and password set; it is the profile, which names no
    // proxy, that decides whether to ask.
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QVERIFY(std::none_of(up.events.cbegin(), up.events.cend(), isProxyCredentialsEvent));
}

// The proxy is passed before the server asks for its one-time code, and each answer goes to its
// own question.
void TestHostProxyCredentials::proxyComesBeforeTheChallenge() {
    OrderedMap question;
    // The added line makes the server want a one-time code, so this connect has two questions to
    // get through.
    auto client = connectUntilAsked(kProfile + "static-challenge PIN 0\n", &question);
    QVERIFY(client);
    const auto early = client->callMethod(names::kAnswerChallenge.toString(),
                                          QVariant::fromValue(OrderedMap{{"Answer", "123456"}}));
    // An answer to the challenge must not be taken for the proxy's, nor kept for later.
    QVERIFY(early && early->kind == Envelope::Kind::Error);
    QVERIFY(
        succeeded(client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(kUser, kPass))));
    // Waits for the event rather than answering at once, since the challenge is only open after
    // the proxy has accepted the pair.
    const AwaitedEvents challenged = eventsUntil(
        *client, [](const OrderedMap &event) { return eventType(event) == names::kChallengeEvent; },
        "the challenge", kSimulatedStatusLimitMs);
    QVERIFY2(challenged.arrived(), challenged.failure());
    // The same code that was refused earlier: what changed is the question now waiting, not the
    // answer.
    QVERIFY(succeeded(client->callMethod(names::kAnswerChallenge.toString(),
                                         QVariant::fromValue(OrderedMap{{"Answer", "123456"}}))));
    const AwaitedEvents up = eventsUntilStatus(*client, "connected");
    QVERIFY2(up.arrived(), up.failure());
}

// Needs no display, but gives the tests the application object that Qt's event handling relies on.
QTEST_GUILESS_MAIN(TestHostProxyCredentials)
#include "tst_hostProxyCredentials.moc"
