// Bad input over the real socket: broken frames close only their connection, calls the
// host does not know get the empty reply, bad connect arguments an error (credentials the
// management line cannot carry included, named by field), and a client that stops reading
// is dropped without holding up the others.

#include "channelNames.h"
#include "credentialCases.h"
#include "hostTestFixture.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using channel::Envelope;
namespace names = channel::names;

namespace {

QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

// A listening client the host still serves: it answers, and a connect comes up in order.
void verifyStillServed(RawChannelClient &client) {
    QCOMPARE(vpnStatus(client), QStringLiteral("disconnected"));
    QVERIFY(succeeded(client.callMethod("connect", connectArgument("vpn1.example"))));
    const AwaitedEvents up = eventsUntilStatus(client, "connected");
    QVERIFY2(up.arrived(), up.failure());
    QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
}

} // namespace

// The tests share nothing but m_fixture, which is made anew for each data row; inside a test the
// host is started before a client is asked for. Where bad input could disturb others, a second,
// listening client is opened first and put through a full connect at the end.
class TestHostBadInput : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row, so no row sees a host or a tunnel state
    // left by the one before.
    void init() { m_fixture = std::make_unique<HostFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void brokenFrameClosesOnlyItsConnection_data();
    void brokenFrameClosesOnlyItsConnection();
    void unknownCallsGetTheEmptyReply_data();
    void unknownCallsGetTheEmptyReply();
    void badConnectArguments_data();
    void badConnectArguments();
    // The shared helper has to supply the text columns username and password, which the test
    // fetches by name.
    void credentialsPastTheLimitsAreRefused_data() { addCredentialRows(); }
    void credentialsPastTheLimitsAreRefused();
    void connectAtTheLimitsIsTaken();
    void clientThatStopsReadingIsDropped();

private:
    std::unique_ptr<HostFixture> m_fixture;
};

void TestHostBadInput::brokenFrameClosesOnlyItsConnection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("length under 5") << hex("04000000 02000000");
    QTest::newRow("length over 1 MiB") << hex("01001000 01");
    QTest::newRow("unknown kind") << hex("05000000 07 00000000");
    QTest::newRow("name overruns the frame") << hex("09000000 01 01000000 0500 6869");
}

void TestHostBadInput::brokenFrameClosesOnlyItsConnection() {
    QFETCH(QByteArray, bytes);
    VpnHostProcess &host = m_fixture->startHost();
    auto good = m_fixture->listeningClient();
    QVERIFY2(good, "no listening client");
    auto bad = m_fixture->client();

    bad->sendRaw(bytes);
    QVERIFY(bad->waitForClosed(kSimulatedStatusLimitMs));
    QTRY_VERIFY_WITH_TIMEOUT(host.log().contains("protocol error"), kSimulatedStatusLimitMs);

    verifyStillServed(*good);
}

void TestHostBadInput::unknownCallsGetTheEmptyReply_data() {
    QTest::addColumn<QString>("channelName");
    QTest::addColumn<QByteArray>("payload");
    const QByteArray getVpnStatus = channel::encodeMethodCall("getVpnStatus", {}).value();
    QTest::newRow("unknown channel") << "other_channel" << getVpnStatus;
    QTest::newRow("unknown method") << QString(names::kMethodChannel)
                                    << channel::encodeMethodCall("fly", {}).value();
    QTest::newRow("listen on the method channel")
        << QString(names::kMethodChannel) << channel::encodeMethodCall("listen", {}).value();
    QTest::newRow("connect on the event channel")
        << QString(names::kEventChannel)
        << channel::encodeMethodCall("connect", connectArgument("x")).value();
    QTest::newRow("undecodable payload") << QString(names::kMethodChannel) << hex("0f");
    QTest::newRow("bytes after the argument") << QString(names::kMethodChannel) << getVpnStatus + hex("00");
    QTest::newRow("empty payload") << QString(names::kMethodChannel) << QByteArray();
}

void TestHostBadInput::unknownCallsGetTheEmptyReply() {
    QFETCH(QString, channelName);
    QFETCH(QByteArray, payload);
    m_fixture->startHost();
    auto client = m_fixture->client();

    const auto reply = client->waitForReply(client->sendPayload(channelName, payload));
    QVERIFY(reply);
    QCOMPARE(reply->kind, Envelope::Kind::NotImplemented);
    QCOMPARE(vpnStatus(*client), QStringLiteral("disconnected"));
}

void TestHostBadInput::badConnectArguments_data() {
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("named"); // what the message must name
    auto without = [](const QString &key) {
        channel::OrderedMap map = connectArgument("vpn1.example").value<channel::OrderedMap>();
        channel::OrderedMap rest;
        for (const auto &entry : map.entries()) {
            if (entry.first.toString() != key)
                rest.append(entry.first, entry.second);
        }
        return QVariant::fromValue(rest);
    };
    auto with = [](const QString &key, const QVariant &value) {
        channel::OrderedMap map = connectArgument("vpn1.example").value<channel::OrderedMap>();
        map.insert(key, value);
        return QVariant::fromValue(map);
    };
    QTest::newRow("null") << QVariant() << QString();
    QTest::newRow("text") << QVariant("vpn1.example") << QString();
    QTest::newRow("list") << QVariant(QVariantList{"vpn1.example", "u", "p", ""}) << QString();
    QTest::newRow("no password") << without("Password") << QString();
    QTest::newRow("no security") << without("Security") << QString();
    QTest::newRow("password a number") << with("Password", 1234) << QString();
    QTest::newRow("server null") << with("Server", QVariant()) << QString();
    QTest::newRow("security a byte list") << with("Security", QByteArray("x")) << QString();
    QTest::newRow("empty server") << with("Server", QString()) << QString();
    // The optional switches are the texts "true" or "false" exactly; the message names the key.
    QTest::newRow("kill switch yes") << with("KillSwitch", "yes") << "KillSwitch";
    QTest::newRow("kill switch in capitals") << with("KillSwitch", "TRUE") << "KillSwitch";
    QTest::newRow("kill switch empty") << with("KillSwitch", QString()) << "KillSwitch";
    QTest::newRow("kill switch a boolean") << with("KillSwitch", true) << "KillSwitch";
    QTest::newRow("kill switch null") << with("KillSwitch", QVariant()) << "KillSwitch";
    QTest::newRow("local network 1") << with("AllowLocalNetwork", "1") << "AllowLocalNetwork";
}

void TestHostBadInput::badConnectArguments() {
    QFETCH(QVariant, argument);
    QFETCH(QString, named);
    m_fixture->startHost();
    auto client = m_fixture->client();
    const auto reply = client->callMethod("connect", argument);
    QVERIFY(reply);
    QCOMPARE(reply->kind, Envelope::Kind::Error);
    QCOMPARE(reply->code, QStringLiteral("INVALID_ARGUMENT"));
    // Text a client can show as it is.
    QCOMPARE(reply->message.typeId(), QMetaType::QString);
    QVERIFY2(reply->message.toString().startsWith("connect needs "), qPrintable(reply->message.toString()));
    QVERIFY2(reply->message.toString().contains(named), qPrintable(reply->message.toString()));
    QCOMPARE(vpnStatus(*client), QStringLiteral("disconnected"));
}

void TestHostBadInput::credentialsPastTheLimitsAreRefused() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    VpnHostProcess &host = m_fixture->startHost();
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    verifyCredentialRefusal(*client, host, credentialArgument("vpn1.example", username, password));
}

// The longest credentials, quoting characters, and the longest profile in one call still fit
// in what the host reads of a frame.
void TestHostBadInput::connectAtTheLimitsIsTaken() {
    m_fixture->startHost();
    auto client = m_fixture->listeningClient();
    QVERIFY2(client, "no listening client");
    const QString longest(255, u'p');
    const QString quoted = QStringLiteral("a \"quoted\" \\ p\u00e4ss");
    for (const QString &password : {longest, quoted}) {
        const auto reply =
            client->callMethod("connect", credentialArgument("vpn1.example", QString(255, u'u'), password,
                                                             QString(256 * 1024, u'#')));
        QVERIFY(reply);
        QCOMPARE(reply->kind, Envelope::Kind::Success);
        const AwaitedEvents up = eventsUntilStatus(*client, "connected");
        QVERIFY2(up.arrived(), up.failure());
        QCOMPARE(statusesOf(up.events), (QStringList{"connecting", "connected"}));
        QVERIFY(succeeded(client->callMethod("disconnect")));
        const AwaitedEvents down = eventsUntilStatus(*client, "disconnected");
        QVERIFY2(down.arrived(), down.failure());
        QCOMPARE(statusesOf(down.events), (QStringList{"disconnecting", "disconnected"}));
    }
}

void TestHostBadInput::clientThatStopsReadingIsDropped() {
    VpnHostProcess &host = m_fixture->startHost();
    auto other = m_fixture->listeningClient();
    QVERIFY2(other, "no listening client");

    const int flooder = connectRaw(m_fixture->socketPath()); // writes and never reads
    QVERIFY(flooder >= 0);
    QByteArray batch;
    const QByteArray call = channel::encodeMethodCall("getVpnStatus", {}).value();
    for (quint32 id = 1; id <= 1000; ++id)
        batch += channel::encodeFrame(channel::Frame::message(id, names::kMethodChannel, call)).value();

    // Write calls and never read a reply, until the host hangs up on us.
    constexpr int kDropLimitMs = 30000;
    bool droppedByHost = false;
    const QDeadlineTimer deadline(kDropLimitMs);
    qsizetype offset = 0;
    while (!droppedByHost && !deadline.hasExpired()) {
        const ssize_t written =
            ::send(flooder, batch.constData() + offset, size_t(batch.size() - offset), MSG_NOSIGNAL);
        if (written > 0) {
            offset = (offset + written) % batch.size();
        } else if (errno == EAGAIN) {
            droppedByHost = host.log().contains("send queue full");
            pollfd writable{flooder, POLLOUT, 0};
            ::poll(&writable, 1, 100); // until the host reads again or has closed its end
        } else {
            droppedByHost = true; // EPIPE or ECONNRESET: closed by the host
        }
    }
    ::close(flooder);
    QVERIFY2(droppedByHost, qPrintable(host.log()));
    QTRY_VERIFY_WITH_TIMEOUT(host.log().contains("send queue full"), kSimulatedStatusLimitMs);

    verifyStillServed(*other); // the others were served all along
}

QTEST_GUILESS_MAIN(TestHostBadInput)
#include "tst_hostBadInput.moc"
