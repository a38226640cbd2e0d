// One-time codes on a real tunnel: the lab's server wants a code besides the password, as a
// profile's static challenge or as its own dynamic challenge, and the client answers over the
// host's socket. Needs root.

#include "challengeCalls.h"
#include "labHostFixture.h"
#include "oneTimeCodeServer.h"
#include "requiredComponent.h"

using channel::Envelope;
using channel::OrderedMap;
namespace names = channel::names;

namespace {

// The server's script is given this code as the right one. It is also one of the three strings
// that verifyNoSecretIn() looks for in what the host wrote.
const QString kCode = QStringLiteral("tok-58213-QX");
// The script is not told about this one, so the server has no reason to accept it.
const QString kWrongCode = QStringLiteral("tok-00417-ZZ");
// Handed to the server's script for its dynamic challenge. The tests never send it themselves, yet
// it must stay out of the host's output and log events just like the codes.
const QString kStateId = QStringLiteral("st8-Om01u7Fh4LrGBS7uh0SW");
// A colon in the text: only the fields before it are split.
const QString kDynamicText = QStringLiteral("Code from your token: six digits");
// connectUntilChallenge() writes this same text into the profile with its quotes escaped, so the
// two have to change together.
const QString kStaticText = QStringLiteral("Enter the \"PIN\" from the app");

} // namespace

// The lab with its server is built once for all tests, while init() and cleanup() give each row a
// host and a client of its own. A test first calls connectUntilChallenge(), then answers, waits or
// disconnects, and reads the status events that follow. Tests that answered finish with
// verifyNoSecretIn(), which stops the host.
class TestOpenvpnChallenge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // All four tables come from addKinds(), so each test runs once with a static and once with a
    // dynamic challenge.
    void rightCodeCarriesTraffic_data() { addKinds(); }
    void rightCodeCarriesTraffic();
    void wrongCodeFailsAndTheNextConnectWorks_data() { addKinds(); }
    void wrongCodeFailsAndTheNextConnectWorks();
    void unansweredChallengeTimesOut_data() { addKinds(); }
    void unansweredChallengeTimesOut();
    void disconnectCancelsTheChallenge_data() { addKinds(); }
    void disconnectCancelsTheChallenge();

private:
    static void addKinds();
    // Connects with this kind's profile and reads up to the challenge; what went wrong, or empty.
    QString connectUntilChallenge(OrderedMap *challenge);
    // The extra arguments are passed on for the host's command line.
    void startHost(const QStringList &extra = {});
    // Stops the host: neither code nor the state id in its whole output, in the log events up to
    // the challenges, or in these.
    void verifyNoSecretIn(const QList<OrderedMap> &events);

    // Members are destroyed in reverse order: the client goes before the host it talks to, and the
    // host before the lab it runs in.
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
    // Each connectUntilChallenge() appends here, so a test that connects twice has both attempts
    // searched for secrets. startHost() empties it.
    QList<OrderedMap> m_eventsUntilChallenges;
};

// The echo is compared as text, hence "false" and "true". The static row's "false" answers to the
// 0 at the end of the profile's static-challenge line.
void TestOpenvpnChallenge::addKinds() {
    QTest::addColumn<bool>("isStatic");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("echo");
    QTest::newRow("static") << true << kStaticText << "false";
    QTest::newRow("dynamic") << false << kDynamicText << "true";
}

void TestOpenvpnChallenge::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
    m_lab = std::make_unique<OpenvpnLab>();
    const OpenvpnLab::Account account{QString::fromLatin1(OpenvpnLab::kUsername),
                                      QString::fromLatin1(OpenvpnLab::kPassword)};
    // The script is handed over before setUp(), which brings the lab up with it.
    m_lab->setVerifyScript(oneTimeCodeVerifyScript({account, kCode, kStateId, kDynamicText}));
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
}

void TestOpenvpnChallenge::init() {
    startHost();
}

// Besides init(), a test may call this to replace the running host by one with other arguments.
// The old client goes first, then the old host must exit with 0, and only then is a new fixture
// made.
void TestOpenvpnChallenge::startHost(const QStringList &extra) {
    m_client.reset();
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    m_fixture = std::make_unique<HostFixture>();
    QVERIFY2(startHostInLab(*m_fixture, *m_lab, extra).isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the new host");
    m_eventsUntilChallenges.clear();
}

// Without a fixture the next startHost() finds no old host to stop.
void TestOpenvpnChallenge::cleanup() {
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
    m_fixture.reset();
}

// Reads isStatic from the current row, so it works only in a test whose table comes from
// addKinds(). The challenge is written only on success.
QString TestOpenvpnChallenge::connectUntilChallenge(OrderedMap *challenge) {
    QFETCH(bool, isStatic);
    QString profile = m_lab->clientProfile();
    // Only the static kind needs a line in the profile; with the dynamic one the server asks by
    // itself. The final 0 tells openvpn not to echo the answer.
    if (isStatic)
        profile += QStringLiteral("static-challenge \"Enter the \\\"PIN\\\" from the app\" 0\n");
    if (!succeeded(m_client->callMethod("connect", labConnectArgument(OpenvpnLab::kPassword, profile))))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents asked = eventsUntil(*m_client, isChallengeEvent, "the challenge", kTunnelUpLimitMs);
    m_eventsUntilChallenges += asked.events;
    if (!asked.arrived())
        return QString::fromUtf8(asked.missing);
    // The host must still count as connecting when it asks, so a "connected" before the answer
    // fails here. The last event of the list is the challenge itself.
    if (statusesOf(asked.events) != QStringList{"connecting"})
        return QStringLiteral("statuses before the challenge: ") + statusesOf(asked.events).join(u',');
    *challenge = asked.events.constLast();
    return {};
}

// Has to be the last step of a test, since the host is gone afterwards. Stopping it first makes
// sure that its output is complete.
void TestOpenvpnChallenge::verifyNoSecretIn(const QList<OrderedMap> &events) {
    QCOMPARE(m_fixture->host().stop(), 0);
    const QString output = m_fixture->host().log();
    // Proves that the output was really captured and the answer got through; an empty output would
    // pass the searches below without showing anything.
    QVERIFY2(output.contains(QLatin1String("answered the challenge")), qPrintable(output));
    const QStringList logs = logsOf(m_eventsUntilChallenges + events);
    for (const QString &secret : {kCode, kWrongCode, kStateId}) {
        QVERIFY2(!output.contains(secret),
                 qPrintable(QStringLiteral("\"%1\" in the host's output").arg(secret)));
        // filter() matches substrings, so a secret in the middle of a longer log line is found
        // too.
        QVERIFY2(logs.filter(secret).isEmpty(),
                 qPrintable(QStringLiteral("\"%1\" in a log event").arg(secret)));
    }
}

void TestOpenvpnChallenge::rightCodeCarriesTraffic() {
    QFETCH(QString, text);
    QFETCH(QString, echo);
    OrderedMap challenge;
    const QString asked = connectUntilChallenge(&challenge);
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QCOMPARE(challenge.value(names::kChallengeText.toString()).toString(), text);
    QCOMPARE(challenge.value(names::kChallengeEcho.toString()).toString(), echo);

    const auto answered = m_client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(answered && answered->kind == Envelope::Kind::Success);
    // After the answer "connected" must be the only status: the client sees no second
    // "connecting", for the dynamic kind either.
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(statusesOf(up.events), QStringList{"connected"});
    QString error;
    // A status alone does not show that packets pass, so data goes through the tunnel and back.
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));

    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    // Covers everything from the answer to the end of the tunnel, so a right code must not leave a
    // failure event behind.
    QVERIFY(failuresOf(up.events + down.events).isEmpty());
    verifyNoSecretIn(up.events + down.events);
}

void TestOpenvpnChallenge::wrongCodeFailsAndTheNextConnectWorks() {
    OrderedMap challenge;
    QString asked = connectUntilChallenge(&challenge);
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(succeeded(m_client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kWrongCode))));
    // The refusal comes while the tunnel is being set up, so the limit is the one for coming up,
    // although the awaited status is "disconnected".
    const AwaitedEvents refused = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(refused.arrived(), refused.failure());
    const QString problem = failureProblem(refused.events, names::kAuthFailed.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Refused once, and no second question: the host does not go round again by itself.
    QVERIFY(std::none_of(refused.events.cbegin(), refused.events.cend(), isChallengeEvent));
    QVERIFY(!statusesOf(refused.events).contains("connected"));
    // The failed attempt must have cleaned up after itself before the same host connects again.
    QVERIFY(labLeftovers(*m_lab, labRuntimeDirectory(*m_fixture)).isEmpty());

    // The user tries again with the right code.
    asked = connectUntilChallenge(&challenge);
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(succeeded(m_client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode))));
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    QVERIFY2(up.arrived(), up.failure());
    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    // By now both codes have gone through this host, so both attempts' events are searched
    // together.
    verifyNoSecretIn(refused.events + up.events + down.events);
}

void TestOpenvpnChallenge::unansweredChallengeTimesOut() {
    // Replaces the host from init() by one with a short connect timeout, so that the unanswered
    // challenge ends well within the limit awaited below.
    startHost({"--openvpn-connect-timeout", "3"});
    OrderedMap challenge;
    const QString asked = connectUntilChallenge(&challenge);
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    const QString problem = failureProblem(down.events, names::kTimedOut.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The challenge ends with its attempt: a late answer, even with the right code, gets an error
    // instead of reviving the connection.
    const auto late = m_client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(late && late->kind == Envelope::Kind::Error);
    QCOMPARE(late->code, QStringLiteral("INVALID_ARGUMENT"));
}

void TestOpenvpnChallenge::disconnectCancelsTheChallenge() {
    OrderedMap challenge;
    const QString asked = connectUntilChallenge(&challenge);
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    // Disconnecting while the question is open is a normal end: both statuses come in order,
    // without a failure event.
    QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
    QVERIFY(failuresOf(down.events).isEmpty());
    const auto late = m_client->callMethod(names::kAnswerChallenge.toString(), answerArgument(kCode));
    QVERIFY(late && late->kind == Envelope::Kind::Error);
    QCOMPARE(late->code, QStringLiteral("INVALID_ARGUMENT"));
}

QTEST_GUILESS_MAIN(TestOpenvpnChallenge)
#include "tst_openvpnChallenge.moc"
