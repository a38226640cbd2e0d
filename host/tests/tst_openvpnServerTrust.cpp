// The server proves it is the server, with a certificate above the floor, also when the profile
// says nothing of it: the real host and openvpn against the lab's server, given a weak key or a
// certificate not made for a server by its test. Needs root.

#include "labHostFixture.h"
#include "requiredComponent.h"

using channel::OrderedMap;
using ServerKey = OpenvpnLab::ServerKey;
using ServerUsage = OpenvpnLab::ServerUsage;

Q_DECLARE_METATYPE(OpenvpnLab::ServerKey)
Q_DECLARE_METATYPE(OpenvpnLab::ServerUsage)

namespace {

const QString kAddedCertProfile = QStringLiteral("added \"tls-cert-profile preferred\"");
const QString kAddedServerCheck = QStringLiteral("added \"remote-cert-tls server\"");

// The lab's profile without its own check of the server's certificate.
QString silentProfile(const OpenvpnLab &lab) {
    QString profile = lab.clientProfile();
    profile.remove(QStringLiteral("remote-cert-tls server\n"));
    return profile;
}

} // namespace

class TestOpenvpnServerTrust : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void untrustedServerIsRefused_data();
    void untrustedServerIsRefused();
    void trustedServerConnects_data();
    void trustedServerConnects();

private:
    // A lab whose server has this certificate, the host inside it and a listening client.
    void startLab(ServerKey key, ServerUsage usage);
    // The events of a connect with this profile up to "connected" or "disconnected".
    AwaitedEvents connectWith(const QString &profile);

    std::unique_ptr<OpenvpnLab> m_lab;
    std::unique_ptr<HostFixture> m_fixture;
    std::unique_ptr<RawChannelClient> m_client;
};

void TestOpenvpnServerTrust::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(OpenvpnLab::unavailableReason());
}

void TestOpenvpnServerTrust::cleanup() {
    stopHostInLab(m_client, m_fixture.get(), m_lab.get());
    m_fixture.reset();
    m_lab.reset();
}

void TestOpenvpnServerTrust::startLab(ServerKey key, ServerUsage usage) {
    m_lab = std::make_unique<OpenvpnLab>();
    m_lab->setServerCertificate(key, usage);
    QString error;
    QVERIFY2(m_lab->setUp(&error), qPrintable(error));
    m_fixture = std::make_unique<HostFixture>();
    QVERIFY2(startHostInLab(*m_fixture, *m_lab).isRunning(), "the host did not start");
    m_client = m_fixture->listeningClient();
    QVERIFY(m_client);
}

AwaitedEvents TestOpenvpnServerTrust::connectWith(const QString &profile) {
    if (!succeeded(m_client->callMethod("connect", labConnectArgument(OpenvpnLab::kPassword, profile))))
        return {{}, "the connect call failed"};
    return eventsUntil(
        *m_client,
        [](const OrderedMap &event) {
            return isStatusEvent(event, "connected") || isStatusEvent(event, "disconnected");
        },
        "connected or disconnected", kTunnelUpLimitMs);
}

void TestOpenvpnServerTrust::untrustedServerIsRefused_data() {
    QTest::addColumn<ServerKey>("key");
    QTest::addColumn<ServerUsage>("usage");
    QTest::addColumn<bool>("profileChecksTheServer"); // the lab's own remote-cert-tls server stays
    QTest::addColumn<QString>("added");               // the note of the line that refuses it
    QTest::addColumn<QString>("reason");
    QTest::newRow("1024-bit RSA, no cert profile named")
        << ServerKey::Rsa1024 << ServerUsage::TlsServer << true << kAddedCertProfile
        << "the server's certificate uses a key too weak for this app (RSA below 2048 bits); ask your "
           "company's help desk to renew the server's certificate";
    QTest::newRow("a client's certificate from the same CA, no check named")
        << ServerKey::EcP256 << ServerUsage::ClientOnly << false << kAddedServerCheck
        << "the server's certificate is not made for a VPN server (no TLS server usage); ask";
    // OpenSSL itself passes a certificate that states no usage at all: only the added
    // remote-cert-tls refuses it.
    QTest::newRow("a certificate that states no usage, no check named")
        << ServerKey::EcP256 << ServerUsage::Unstated << false << kAddedServerCheck
        << "the server's certificate is not made for a VPN server (no TLS server usage); ask";
}

void TestOpenvpnServerTrust::untrustedServerIsRefused() {
    QFETCH(ServerKey, key);
    QFETCH(ServerUsage, usage);
    QFETCH(bool, profileChecksTheServer);
    QFETCH(QString, added);
    QFETCH(QString, reason);
    startLab(key, usage);
    if (QTest::currentTestFailed())
        return;

    const AwaitedEvents events =
        connectWith(profileChecksTheServer ? m_lab->clientProfile() : silentProfile(*m_lab));
    QVERIFY2(events.arrived(), events.failure());
    const QStringList logs = logsOf(events.events);
    QVERIFY2(isStatusEvent(events.events.constLast(), "disconnected"), qPrintable(logs.join(u'\n')));
    QVERIFY2(!logs.filter(added).isEmpty(), qPrintable(logs.join(u'\n')));
    // Not a server that cannot be reached, nor a wait until the connect time ran out.
    const QString problem = failureProblem(events.events, channel::names::kServerNotTrusted.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString message = failuresOf(events.events).constFirst().value("message").toString();
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(!statusesOf(events.events).contains("connected"), qPrintable(logs.join(u'\n')));
}

void TestOpenvpnServerTrust::trustedServerConnects_data() {
    QTest::addColumn<ServerKey>("key");
    QTest::addColumn<ServerUsage>("usage");
    QTest::addColumn<QString>("profileLines"); // in place of the lab's remote-cert-tls server
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("notAdded");
    // A certificate that states no usage, which an added remote-cert-tls would refuse: the
    // profile's own check of the name is what counts.
    QTest::newRow("the profile's own verify-x509-name")
        << ServerKey::EcP256 << ServerUsage::Unstated
        << QStringLiteral("verify-x509-name %1 name\n").arg(QLatin1String(OpenvpnLab::kServerName))
        << QStringList{kAddedCertProfile} << QStringList{kAddedServerCheck};
    QTest::newRow("2048-bit RSA server certificate, silent profile")
        << ServerKey::Rsa2048 << ServerUsage::TlsServer << QString()
        << QStringList{kAddedCertProfile, kAddedServerCheck} << QStringList{};
    QTest::newRow("the profile names suiteb and checks the server")
        << ServerKey::EcP256 << ServerUsage::TlsServer << "tls-cert-profile suiteb\nremote-cert-tls server\n"
        << QStringList{} << QStringList{kAddedCertProfile, kAddedServerCheck};
}

void TestOpenvpnServerTrust::trustedServerConnects() {
    QFETCH(ServerKey, key);
    QFETCH(ServerUsage, usage);
    QFETCH(QString, profileLines);
    QFETCH(QStringList, added);
    QFETCH(QStringList, notAdded);
    startLab(key, usage);
    if (QTest::currentTestFailed())
        return;

    const AwaitedEvents up = connectWith(silentProfile(*m_lab) + profileLines);
    QVERIFY2(up.arrived(), up.failure());
    const QStringList logs = logsOf(up.events);
    QVERIFY2(isStatusEvent(up.events.constLast(), "connected"), qPrintable(logs.join(u'\n')));
    for (const QString &note : added)
        QVERIFY2(!logs.filter(note).isEmpty(), qPrintable(logs.join(u'\n')));
    for (const QString &note : notAdded)
        QVERIFY2(logs.filter(note).isEmpty(), qPrintable(logs.join(u'\n')));
    QString error;
    QVERIFY2(m_lab->echoThroughTunnel(4096, &error), qPrintable(error));

    QVERIFY(succeeded(m_client->callMethod("disconnect")));
    const AwaitedEvents down = eventsUntilStatus(*m_client, "disconnected", kTunnelDownLimitMs);
    QVERIFY2(down.arrived(), down.failure());
    QVERIFY(failuresOf(down.events).isEmpty());
}

QTEST_GUILESS_MAIN(TestOpenvpnServerTrust)
#include "tst_openvpnServerTrust.moc"
