// Tunnels through real proxies: the host in the lab's client namespace, tinyproxy (HTTP, basic
// authentication) and microsocks (SOCKS 5) in the server's, where the OpenVPN server refuses
// every connection that does not come through one of them. The test answers the host's
// proxyCredentials event over the socket as the client would. Needs root.

#include "labHostFixture.h"
#include "labProxy.h"
#include "proxyCalls.h"
#include "requiredComponent.h"

#include <QDirIterator>

using channel::Envelope;
using channel::OrderedMap;
namespace names = channel::names;

namespace {

// The leak checks look for these strings as plain substrings, so each value has to be one that no
// config, log line or event would contain anyway; a pair such as "user" and "password" would match
// ordinary text.
const QString kHttpUser = QStringLiteral("office-7731");
const QString kHttpPassword = QStringLiteral("Gl4cier-Owl-55");
const QString kSocksUser = QStringLiteral("socks-user-19");
const QString kSocksPassword = QStringLiteral("S0cks \"pass\" \\ 83");
// Short enough that a tunnel that cannot get through ends well within the tests' wait.
const QString kConnectTimeoutSeconds = QStringLiteral("12");

} // namespace

// The lab and both proxies live for the whole run, while each test gets its own host and client
// from init(). The tests that sign in call connect, read events up to the proxy's question, answer
// it and read on to the next status or question. They start from the pairs above, which are also
// what the proxies were started with.
class TestOpenvpnProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each test function and around each data row, so the
    // three sign-in rows of the HTTP test get a new host each.
    void init();
    void cleanup();

    void withoutTheProxyTheServerIsUnreachable();
    void httpProxyWithBasicAuthentication_data();
    void httpProxyWithBasicAuthentication();
    void wrongHttpPasswordIsAskedForAgain();
    void socksProxyWithAuthentication();
    void wrongSocksPasswordIsAskedForAgain();
    void udpProfileWithAProxyIsRefused();

private:
    // Dereferences m_fixture, so it may be called only between init() and the reset at the end of
    // cleanup().
    QString runtimeDirectory() const { return labRuntimeDirectory(*m_fixture); }
    // The proxy line is put straight after the lab's profile, which therefore has to end in a
    // newline; otherwise the line would run into the last directive.
    QString profileThrough(const LabProxy &proxy) const {
        return m_lab->clientProfile() + proxy.profileLine() + u'\n';
    }
    // Connects with this profile through the proxy and reads up to its question, which must name it.
    bool connectUntilAsked(const LabProxy &proxy, const QString &retry, QList<OrderedMap> *events,
                           const QString &profile = {});
    // When the wait succeeds, the question is the last event of the result, and callers pick it up
    // with constLast().
    AwaitedEvents nextQuestion() {
        return eventsUntil(*m_client, isProxyCredentialsEvent, "the proxy's question", kTunnelUpLimitMs);
    }
    // True means only that the host accepted the call. A wrong pair also gives true here; whether
    // the proxy takes it shows in the events that follow.
    bool answer(const QString &username, const QString &password) {
        return succeeded(
            m_client->callMethod(names::kAnswerProxyCredentials.toString(), proxyAnswer(username, password)));
    }
    // Where the pair may not be while the tunnel is up: openvpn's command line and every file in
    // the host's runtime directory. What holds it, or empty.
    QString secretWhileUp(const QStringList &secrets) const;
    // Returns a description of the first event that holds a secret in a key or a value, or an
    // empty string.
    QString secretInEvents(const QList<OrderedMap> &events, const QStringList &secrets) const;

    // Members are destroyed in reverse order: the client and its host go before the proxies, and
    // the lab that the proxies were built on goes last.
    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<LabProxy> m_httpProxy;
    std::unique_ptr<LabProxy> m_socksProxy;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

void TestOpenvpnProxy::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
    ORBISGATE_REQUIRE_COMPONENT(LabProxy::unavailableReason(LabProxy::Kind::Http));
    ORBISGATE_REQUIRE_COMPONENT(LabProxy::unavailableReason(LabProxy::Kind::Socks));
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setProtocol(QStringLiteral("tcp")); // a proxy carries TCP only
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    // The block stays in place for every test, so a tunnel that comes up can only have gone
    // through one of the proxies.
    QVERIFY2(blockDirectPathToServer(*m_lab, &error), qPrintable(error));
    m_httpProxy = std::make_unique<LabProxy>(*m_lab, LabProxy::Kind::Http, kHttpUser, kHttpPassword);
    QVERIFY2(m_httpProxy->start(&error), qPrintable(error));
    m_socksProxy = std::make_unique<LabProxy>(*m_lab, LabProxy::Kind::Socks, kSocksUser, kSocksPassword);
    QVERIFY2(m_socksProxy->start(&error), qPrintable(error));
}

void TestOpenvpnProxy::init() {
    m_fixture = std::make_unique<HostFixture>();
    // The shortened connect limit is handed to each host here; the test that leaves a question
    // unanswered relies on it to reach the timeout.
    QVERIFY2(
        startHostInLab(*m_fixture, *m_lab, {"--openvpn-connect-timeout", kConnectTimeoutSeconds}).isRunning(),
        "the host did not start");
    // The client has to be listening before a test calls connect, or it could miss the first
    // events of the connection.
    m_client = m_fixture->listeningClient();
    QVERIFY2(m_client, "no listening client of the new host");
}

void TestOpenvpnProxy::cleanup() {
    m_client.reset();
    // The host may already be stopped, since tests that read its complete log stop it themselves,
    // and m_fixture is null if init() never made it. A host that still runs has to exit with 0.
    if (m_fixture && m_fixture->host().isRunning())
        QCOMPARE(m_fixture->host().stop(), 0);
    // The search for leftovers needs the host stopped and the fixture still there, because
    // runtimeDirectory() reads from it. A failed check returns from cleanup() at once; the old
    // fixture is then replaced by the next init().
    if (m_fixture && m_lab) {
        const QString left = labLeftovers(*m_lab, runtimeDirectory());
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }
    m_fixture.reset();
}

// An empty profile stands for the lab's profile with this proxy's own line. The events read are
// added to the caller's list even when no question came, and on false the reason has been printed
// as a warning, except when the connect call itself failed.
bool TestOpenvpnProxy::connectUntilAsked(const LabProxy &proxy, const QString &retry,
                                         QList<OrderedMap> *events, const QString &profile) {
    if (!succeeded(m_client->callMethod(
            "connect", labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword),
                                          profile.isEmpty() ? profileThrough(proxy) : profile))))
        return false;
    const AwaitedEvents asked = nextQuestion();
    *events += asked.events;
    if (!asked.arrived()) {
        qWarning("%s\n%s", asked.failure(), qPrintable(logsOf(asked.events).join(u'\n')));
        return false;
    }
    const OrderedMap &question = asked.events.constLast();
    // The expected kind is told from the port alone, so the two proxies have to listen on
    // different ports.
    const QString kind =
        proxy.port() == LabProxy::kHttpPort ? QStringLiteral("http") : QStringLiteral("socks");
    // The values are compared as text: the port as decimal digits, the retry flag as "true" or
    // "false".
    if (proxyKey(question, names::kProxyKind) != kind ||
        proxyKey(question, names::kProxyServer) != QLatin1String(OpenvpnLab::kServerAddress) ||
        proxyKey(question, names::kProxyPort) != QString::number(proxy.port()) ||
        proxyKey(question, names::kProxyRetry) != retry) {
        qWarning("the question does not name the proxy: %s", qPrintable(describeEvent(question)));
        return false;
    }
    return true;
}

// Gives the place where a secret was found, or why the search could not be made. Finding no
// process or reading no file is reported too, so an empty result means that something was really
// searched.
QString TestOpenvpnProxy::secretWhileUp(const QStringList &secrets) const {
    const QList<int> pids = OpenvpnLab::openvpnProcesses(runtimeDirectory());
    if (pids.isEmpty())
        return QStringLiteral("no openvpn of this host runs");
    for (const int pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read openvpn's command line");
        // In /proc the arguments are separated by NUL bytes, not spaces, so a secret with spaces
        // in it is still found as one unbroken piece.
        const QByteArray arguments = cmdline.readAll();
        for (const QString &secret : secrets) {
            if (arguments.contains(secret.toUtf8()))
                return QStringLiteral("openvpn's command line");
        }
    }
    int files = 0;
    // Hidden is needed for names that start with a dot, and System for entries such as sockets,
    // which the iterator would otherwise leave out.
    QDirIterator it(runtimeDirectory(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue; // the management socket
        // Counts only files that could be opened; the last line needs this to tell a clean search
        // from one that read nothing.
        ++files;
        const QByteArray contents = file.readAll();
        for (const QString &secret : secrets) {
            if (contents.contains(secret.toUtf8()))
                return path;
        }
    }
    return files == 0 ? QStringLiteral("no file in the runtime directory was read") : QString();
}

QString TestOpenvpnProxy::secretInEvents(const QList<OrderedMap> &events, const QStringList &secrets) const {
    for (const OrderedMap &event : events) {
        for (const auto &[key, value] : event.entries()) {
            for (const QString &secret : secrets) {
                if (key.toString().contains(secret) || value.toString().contains(secret))
                    return describeEvent(event);
            }
        }
    }
    return {};
}

// The same profile without its proxy line gets nowhere: the server takes no direct connection,
// and the block in its namespace is what refused the attempts.
void TestOpenvpnProxy::withoutTheProxyTheServerIsUnreachable() {
    // The block serves all tests and its counter may already have grown, so only the increase
    // counts: from 3, for example, it has to reach at least 4.
    const quint64 refusedBefore = directConnectionsRefused(*m_lab);
    // The call succeeds although the connection cannot: connect only starts the attempt, and its
    // outcome arrives as events.
    QVERIFY(succeeded(m_client->callMethod(
        "connect", labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword), m_lab->clientProfile()))));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    // The wait ends at "disconnected", which would also follow a tunnel that had been up for a
    // moment, so the statuses before it are checked too. The failure has to be reported exactly
    // once.
    QVERIFY2(!statusesOf(down.events).contains("connected"), qPrintable(statusesOf(down.events).join(u',')));
    QCOMPARE(failuresOf(down.events).size(), 1);
    QVERIFY(directConnectionsRefused(*m_lab) > refusedBefore);
}

// Each form the host keeps has openvpn ask over the management socket: a named method at once,
// "auto" once tinyproxy answers 407 with its Basic challenge.
void TestOpenvpnProxy::httpProxyWithBasicAuthentication_data() {
    // The column holds the words that follow the port on the http-proxy line.
    QTest::addColumn<QString>("signIn");
    QTest::newRow("stdin basic") << "stdin basic";
    QTest::newRow("stdin, basic written out") << "stdin";
    QTest::newRow("auto") << "auto";
}

void TestOpenvpnProxy::httpProxyWithBasicAuthentication() {
    QFETCH(QString, signIn);
    // Builds the proxy line itself instead of using profileThrough(), because the sign-in words
    // differ by row; the first row's line ends in "stdin basic".
    const QString profile = m_lab->clientProfile() + QStringLiteral("http-proxy %1 %2 %3\n")
                                                         .arg(QLatin1String(OpenvpnLab::kServerAddress))
                                                         .arg(LabProxy::kHttpPort)
                                                         .arg(signIn);
    QList<OrderedMap> events;
    QVERIFY(connectUntilAsked(*m_httpProxy, "false", &events, profile));
    // An open question keeps the connection in "connecting"; it is neither up nor failed until the
    // answer comes.
    QCOMPARE(vpnStatus(*m_client), QStringLiteral("connecting"));
    QVERIFY(answer(kHttpUser, kHttpPassword));
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    events += up.events;
    QVERIFY2(up.arrived(), qPrintable(QString::fromUtf8(up.missing) + logsOf(up.events).join(u'\n')));
    // A pair the proxy accepts must not be asked for a second time on the way up.
    QVERIFY(std::none_of(up.events.cbegin(), up.events.cend(), isProxyCredentialsEvent));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));
    // The proxy carried it: tinyproxy logs each CONNECT it established.
    QVERIFY2(m_httpProxy->output().contains("CONNECT"), m_httpProxy->output().right(2000).constData());

    // The pair as given, and as it goes to the proxy in the Proxy-Authorization header.
    const QStringList secrets{kHttpUser, kHttpPassword,
                              QString::fromLatin1((kHttpUser + u':' + kHttpPassword).toUtf8().toBase64())};
    // Has to run before the disconnect below, since the search reports a problem when no openvpn
    // process is left.
    const QString whileUp = secretWhileUp(secrets);
    QVERIFY2(whileUp.isEmpty(), qPrintable(whileUp));

    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    events += down.events;
    QVERIFY2(down.arrived(), down.failure());
    // A disconnect that the client asked for must not be reported as a failure.
    QVERIFY(failuresOf(events).isEmpty());
    const QString inEvents = secretInEvents(events, secrets);
    QVERIFY2(inEvents.isEmpty(), qPrintable(inEvents));
    QCOMPARE(m_fixture->host().stop(), 0); // all of its output
    const QString log = m_fixture->host().log();
    // Shows that the log covers the moment the credentials passed through the host; without this
    // line, finding no secret in it would prove little.
    QVERIFY(log.contains("answered the proxy's question"));
    for (const QString &secret : secrets)
        QVERIFY2(!log.contains(secret), "a proxy credential reached the host's log");
}

// tinyproxy answers a wrong pair with 407; openvpn starts over and asks again, which the host
// passes on as a retry. The right pair then brings the tunnel up.
void TestOpenvpnProxy::wrongHttpPasswordIsAskedForAgain() {
    QList<OrderedMap> events;
    QVERIFY(connectUntilAsked(*m_httpProxy, "false", &events));
    const QString wrong = QStringLiteral("Wr0ng-Owl-90");
    QVERIFY(answer(kHttpUser, wrong));
    const AwaitedEvents again = nextQuestion();
    events += again.events;
    QVERIFY2(again.arrived(),
             qPrintable(QString::fromUtf8(again.missing) + logsOf(again.events).join(u'\n')));
    QCOMPARE(proxyKey(again.events.constLast(), names::kProxyRetry), QStringLiteral("true"));
    // The second question belongs to the same connection: the host must not report "disconnected"
    // in between, nor need another connect call.
    QVERIFY2(!statusesOf(again.events).contains("disconnected"),
             qPrintable(statusesOf(again.events).join(u',')));
    QCOMPARE(vpnStatus(*m_client), QStringLiteral("connecting"));

    QVERIFY(answer(kHttpUser, kHttpPassword));
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    events += up.events;
    QVERIFY2(up.arrived(), qPrintable(QString::fromUtf8(up.missing) + logsOf(up.events).join(u'\n')));
    QVERIFY(failuresOf(events).isEmpty());
    // The rejected password is searched for as well as the right one, as both went through the
    // host.
    QVERIFY(secretInEvents(events, {wrong, kHttpPassword}).isEmpty());
    QCOMPARE(m_fixture->host().stop(), 0);
    QVERIFY(!m_fixture->host().log().contains(wrong));
}

void TestOpenvpnProxy::socksProxyWithAuthentication() {
    QList<OrderedMap> events;
    QVERIFY(connectUntilAsked(*m_socksProxy, "false", &events));
    QVERIFY(answer(kSocksUser, kSocksPassword));
    const AwaitedEvents up = eventsUntilStatus(*m_client, "connected", kTunnelUpLimitMs);
    events += up.events;
    QVERIFY2(up.arrived(), qPrintable(QString::fromUtf8(up.missing) + logsOf(up.events).join(u'\n')));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(64 * 1024, &error), qPrintable(error));
    const QString whileUp = secretWhileUp({kSocksUser, kSocksPassword});
    QVERIFY2(whileUp.isEmpty(), qPrintable(whileUp));
    const QString inEvents = secretInEvents(events, {kSocksUser, kSocksPassword});
    QVERIFY2(inEvents.isEmpty(), qPrintable(inEvents));
    QCOMPARE(m_fixture->host().stop(), 0);
    QVERIFY(!m_fixture->host().log().contains(kSocksPassword));
}

// microsocks refuses a wrong pair in the SOCKS handshake; openvpn starts over and asks again.
void TestOpenvpnProxy::wrongSocksPasswordIsAskedForAgain() {
    QList<OrderedMap> events;
    QVERIFY(connectUntilAsked(*m_socksProxy, "false", &events));
    QVERIFY(answer(kSocksUser, QStringLiteral("not it")));
    const AwaitedEvents again = nextQuestion();
    QVERIFY2(again.arrived(),
             qPrintable(QString::fromUtf8(again.missing) + logsOf(again.events).join(u'\n')));
    // Only the flag tells the client that its last answer was turned down; the first question
    // carried "false".
    QCOMPARE(proxyKey(again.events.constLast(), names::kProxyRetry), QStringLiteral("true"));
    // Unanswered, the question ends at the host's connect limit.
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    // The helper returns an empty text when the events hold the expected failure, here the
    // timeout, and otherwise says what was wrong.
    const QString problem = failureProblem(down.events, names::kTimedOut.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(!statusesOf(down.events).contains("connected"));
}

void TestOpenvpnProxy::udpProfileWithAProxyIsRefused() {
    // The replacement depends on the lab's profile having exactly "proto tcp-client"; with other
    // spelling it would change nothing and the host would go on to connect.
    QString profile = profileThrough(*m_httpProxy);
    profile.replace(QLatin1String("proto tcp-client"), QLatin1String("proto udp"));
    QVERIFY(succeeded(m_client->callMethod(
        "connect", labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword), profile))));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelUpLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    const QString problem = failureProblem(down.events, names::kProfileRefused.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Looks for the reason in the log events, so a change to the words "TCP only" in the host's
    // message has to be made here too.
    QVERIFY2(!logsOf(down.events).filter("TCP only").isEmpty(), qPrintable(logsOf(down.events).join(u'\n')));
    // A refused profile must leave no openvpn process of this host running.
    QVERIFY(OpenvpnLab::openvpnProcesses(runtimeDirectory()).isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestOpenvpnProxy)
#include "tst_openvpnProxy.moc"
