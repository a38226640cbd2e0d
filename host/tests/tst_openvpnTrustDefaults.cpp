// What the host adds after a rebuilt profile so that the server proves it is the server, with a
// certificate above the floor, when the profile says nothing of it: which profiles get which
// lines, where they go and the notes that say so.

#include "drivers/openvpnTrustDefaults.h"

#include <QTest>

namespace {

const QString kCertProfile = QStringLiteral("tls-cert-profile preferred");
const QString kServerCheck = QStringLiteral("remote-cert-tls server");
const QString kFingerprint = QStringLiteral(
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");

} // namespace

class TestOpenvpnTrustDefaults : public QObject {
    Q_OBJECT
private slots:
    void addsWhatTheProfileLeavesOut_data();
    void addsWhatTheProfileLeavesOut();
    void refusedProfileGetsNothing();
};

void TestOpenvpnTrustDefaults::addsWhatTheProfileLeavesOut_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("added"); // the lines after the rebuilt profile, in order
    const QString head = QStringLiteral("client\nremote vpn.example.test\n");
    QTest::newRow("silent profile: both") << head << QStringList{kCertProfile, kServerCheck};
    QTest::newRow("names preferred") << head + "tls-cert-profile preferred\n" << QStringList{kServerCheck};
    QTest::newRow("names suiteb") << head + "tls-cert-profile suiteb\n" << QStringList{kServerCheck};
    QTest::newRow("remote-cert-tls") << head + "remote-cert-tls server\n" << QStringList{kCertProfile};
    QTest::newRow("ns-cert-type server, read as remote-cert-tls") << head + "ns-cert-type server\n"
                                                                  << QStringList{kCertProfile};
    QTest::newRow("verify-x509-name") << head + "verify-x509-name vpn.example.test name\n"
                                      << QStringList{kCertProfile};
    QTest::newRow("peer-fingerprint directive") << head + "peer-fingerprint " + kFingerprint + "\n"
                                                << QStringList{kCertProfile};
    QTest::newRow("peer-fingerprint block")
        << head + "<peer-fingerprint>\n" + kFingerprint + "\n</peer-fingerprint>\n"
        << QStringList{kCertProfile};
    QTest::newRow("verify-hash") << head + "verify-hash " + kFingerprint + " SHA256\n"
                                 << QStringList{kCertProfile};
    QTest::newRow("all of it named") << head + "tls-cert-profile suiteb\nremote-cert-tls server\n"
                                     << QStringList{};
    // Neither is a check that the certificate is a server's: the added line comes last, so it wins.
    QTest::newRow("remote-cert-eku alone") << head + "remote-cert-eku \"TLS Web Client Authentication\"\n"
                                           << QStringList{kCertProfile, kServerCheck};
    QTest::newRow("the words as an argument only") << head + "echo \"remote-cert-tls tls-cert-profile\"\n"
                                                   << QStringList{kCertProfile, kServerCheck};
    QTest::newRow("inside a connection block only")
        << "client\n<connection>\nremote vpn.example.test\n</connection>\n"
        << QStringList{kCertProfile, kServerCheck};
}

void TestOpenvpnTrustDefaults::addsWhatTheProfileLeavesOut() {
    QFETCH(QString, profile);
    QFETCH(QStringList, added);
    RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    const QString before = rebuilt.config;
    const qsizetype notesBefore = rebuilt.notes.size();
    addTrustDefaults(rebuilt);

    QVERIFY(rebuilt.config.startsWith(before));
    const QString tail = rebuilt.config.mid(before.size());
    QCOMPARE(tail, added.isEmpty() ? QString() : added.join(u'\n') + u'\n');
    const QStringList notes = rebuilt.notes.mid(notesBefore);
    QCOMPARE(notes.size(), added.size());
    for (qsizetype i = 0; i < added.size(); ++i)
        QVERIFY2(notes.at(i).startsWith(QStringLiteral("added \"%1\"").arg(added.at(i))),
                 qPrintable(notes.at(i)));

    // What the host wrote, read back as a profile, is complete: nothing more is added.
    RebuiltProfile again = rebuildOpenvpnProfile(rebuilt.config);
    QVERIFY2(again.refusal.isEmpty(), qPrintable(again.refusal));
    const QString config = again.config;
    addTrustDefaults(again);
    QCOMPARE(again.config, config);
}

void TestOpenvpnTrustDefaults::refusedProfileGetsNothing() {
    RebuiltProfile refused = rebuildOpenvpnProfile(QStringLiteral("client\ntls-cert-profile legacy\n"));
    QVERIFY(!refused.refusal.isEmpty());
    addTrustDefaults(refused);
    QVERIFY(refused.config.isEmpty());
    QVERIFY(refused.notes.isEmpty());
}

QTEST_GUILESS_MAIN(TestOpenvpnTrustDefaults)
#include "tst_openvpnTrustDefaults.moc"
