// Rebuilding an untrusted client profile: what survives, what is refused and by which name,
// each inline block read by its kind and written back, the crypto floor, what ordinary company
// profiles carry that is dropped with a note, and the compatibility corpus.

#include "allowedProfileExamples.h"
#include "drivers/openvpnProfile.h"
#include "familyVerdicts.h"
#include "profileCorpus.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <functional>

class TestOpenvpnProfile : public QObject {
    Q_OBJECT
private slots:
    void splitsLines_data();
    void splitsLines();
    void rebuildsAllowedProfiles_data();
    void rebuildsAllowedProfiles();
    void refusesWhole_data();
    void refusesWhole();
    void rebuiltConfigReadsBackTheSame();
    void rebuildsBlocks_data();
    void rebuildsBlocks();
    void refusesBadBlocksAndLines_data();
    void refusesBadBlocksAndLines();
    void holdsTheCryptoFloor_data();
    void holdsTheCryptoFloor();
    void dropsWhatChangesNothing_data();
    void dropsWhatChangesNothing();
    void acceptsTheCompatibilityCorpus_data();
    void acceptsTheCompatibilityCorpus();
    void readsTheFamilyCorpus_data();
    void readsTheFamilyCorpus();
};

namespace {

using namespace profileText;

// The profile is refused whole, with a refusal that passes the check.
void verifyRefused(const QString &profile, const std::function<bool(const QString &)> &check) {
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY(rebuilt.config.isEmpty());
    QVERIFY2(check(rebuilt.refusal), qPrintable(rebuilt.refusal));
}

void verifyWrittenBack(const QString &profile, const RebuiltProfile &rebuilt);

const QString kFingerprint = QStringLiteral(
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");

} // namespace

void TestOpenvpnProfile::splitsLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "remote vpn.example 1194 udp"
                           << QStringList{"remote", "vpn.example", "1194", "udp"} << true;
    QTest::newRow("tabs and spaces") << " \tverb\t 3 " << QStringList{"verb", "3"} << true;
    QTest::newRow("hash comment") << "# remote x" << QStringList{} << true;
    QTest::newRow("semicolon comment") << "  ; remote x" << QStringList{} << true;
    QTest::newRow("trailing comment") << "verb 3 # loud" << QStringList{"verb", "3"} << true;
    QTest::newRow("hash inside a word") << "tls-cipher a#b" << QStringList{"tls-cipher", "a#b"} << true;
    QTest::newRow("double quotes") << R"(verify-x509-name "CN=a b" name)"
                                   << QStringList{"verify-x509-name", "CN=a b", "name"} << true;
    QTest::newRow("escapes in double quotes")
        << R"(echo "a \"q\" \\ b")" << QStringList{"echo", R"(a "q" \ b)"} << true;
    QTest::newRow("single quotes are literal")
        << R"(echo 'a \ "b"')" << QStringList{"echo", R"(a \ "b")"} << true;
    QTest::newRow("quote joins a word") << R"(echo ab"c d"e)" << QStringList{"echo", "abc de"} << true;
    QTest::newRow("empty quotes") << R"(echo "")" << QStringList{"echo", ""} << true;
    QTest::newRow("unterminated double") << R"(echo "abc)" << QStringList{} << false;
    QTest::newRow("unterminated single") << "echo 'abc" << QStringList{} << false;
    QTest::newRow("escape at the end") << "echo abc\\" << QStringList{} << false;
}

void TestOpenvpnProfile::splitsLines() {
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QFETCH(bool, valid);
    const std::optional<QStringList> split = splitProfileLine(line);
    QCOMPARE(split.has_value(), valid);
    if (valid)
        QCOMPARE(*split, words);
}

void TestOpenvpnProfile::rebuildsAllowedProfiles_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("hasRemote");
    for (const AllowedProfileExample &example : allowedProfileExamples())
        QTest::newRow(example.name) << example.profile << example.config << example.hasRemote;
}

void TestOpenvpnProfile::rebuildsAllowedProfiles() {
    QFETCH(QString, profile);
    QFETCH(QString, config);
    QFETCH(bool, hasRemote);
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    QCOMPARE(rebuilt.config, config);
    QCOMPARE(rebuilt.hasRemote, hasRemote);
    // What the host writes is itself an allowed profile that rebuilds to the same text.
    QCOMPARE(rebuildOpenvpnProfile(rebuilt.config).config, rebuilt.config);
}

void TestOpenvpnProfile::refusesWhole_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("named"); // the refusal names this
    const QString ok = QStringLiteral("client\nremote vpn.example 1194\n");
    // Denied directives, each named in the refusal.
    for (const char *line : {"up /tmp/x.sh",
                             "down /tmp/x.sh",
                             "route-up /bin/sh",
                             "ipchange x",
                             "tls-verify x",
                             "plugin /usr/lib/x.so arg",
                             "config /etc/other.conf",
                             "dev-node /dev/x",
                             "dev tap",
                             "dev-type tap",
                             "mark 1",
                             "route-noexec",
                             "ifconfig-noexec",
                             "secret /k",
                             "askpass /tmp/p",
                             "http-proxy h 8080 /tmp/auth",
                             "allow-compression yes",
                             "iproute /bin/sh",
                             "providers legacy",
                             "pkcs11-providers x.so",
                             "auth-user-pass-verify x via-file",
                             "capath /etc/ssl"}) {
        const QString text = QString::fromLatin1(line);
        QTest::newRow(line) << ok + text + u'\n' << QStringLiteral("\"%1\"").arg(text.section(u' ', 0, 0));
    }
    QTest::newRow("auth-user-pass with a file") << ok + "auth-user-pass /etc/shadow\n"
                                                << "\"auth-user-pass\"";
    QTest::newRow("ca as a path") << ok + "ca /etc/ssl/ca.pem\n"
                                  << "\"ca\"";
    QTest::newRow("tls-crypt as a path") << ok + "tls-crypt /k\n"
                                         << "\"tls-crypt\"";
    QTest::newRow("unknown block") << ok + "<auth-user-pass>\nu\np\n</auth-user-pass>\n"
                                   << "<auth-user-pass>";
    QTest::newRow("dashes do not hide a name") << ok + "--up /x\n"
                                               << "\"up\"";
    QTest::newRow("quotes do not hide a name") << ok + "\"plugin\" x.so\n"
                                               << "\"plugin\"";
    QTest::newRow("names are case-sensitive") << ok + "Client\n"
                                              << "\"Client\"";
    QTest::newRow("denied inside a connection") << "<connection>\nremote a\nup /x\n</connection>\n"
                                                << "\"up\"";
    // The crypto floor.
    QTest::newRow("cipher none") << ok + "cipher none\n"
                                 << "\"cipher\"";
    QTest::newRow("BF-CBC among ciphers") << ok + "data-ciphers AES-256-GCM:BF-CBC\n"
                                          << "\"data-ciphers\"";
    QTest::newRow("auth none") << ok + "auth none\n"
                               << "\"auth\"";
    QTest::newRow("TLS 1.0") << ok + "tls-version-min 1.0\n"
                             << "\"tls-version-min\"";
    QTest::newRow("insecure profile") << ok + "tls-cert-profile insecure\n"
                                      << "\"tls-cert-profile\"";
    // Shape and bounds.
    QTest::newRow("nested connection") << "<connection>\n<connection>\n</connection>\n</connection>\n"
                                       << "do not nest";
    QTest::newRow("inline block in a connection") << "<connection>\n<ca>\nx\n</ca>\n</connection>\n"
                                                  << "inside <connection>";
    QTest::newRow("unclosed block") << ok + "<ca>\nx\n"
                                    << "not closed";
    QTest::newRow("unclosed connection") << "<connection>\nremote a\n"
                                         << "not closed";
    QTest::newRow("tag inside a block") << "<ca>\n<key>\n</ca>\n"
                                        << "a tag inside";
    QTest::newRow("unterminated quote") << ok + "verify-x509-name \"CN=a\n"
                                        << "unterminated";
    QTest::newRow("control character") << ok + QStringLiteral("verb 3\x01\n") << "control characters";
    QTest::newRow("bad port") << ok + "port 11a\n"
                              << "\"port\"";
    QTest::newRow("too many arguments") << ok + "keepalive 1 2 3\n"
                                        << "\"keepalive\"";
    QTest::newRow("too large") << QString(kMaxProfileBytes + 1, u'#') << "larger than";
    QTest::newRow("too many lines") << QString(kMaxProfileLines + 1, u'\n') << "more than";
    QTest::newRow("long line") << ok + "verify-x509-name " + QString(kMaxProfileLineBytes, u'a') + u'\n'
                               << "line 3: the line is 271 bytes long";
    QString manyConnections;
    for (int i = 0; i <= kMaxConnectionBlocks; ++i)
        manyConnections += QStringLiteral("<connection>\nremote a\n</connection>\n");
    QTest::newRow("too many connections") << manyConnections << "more than";
}

void TestOpenvpnProfile::refusesWhole() {
    QFETCH(QString, profile);
    QFETCH(QString, named);
    verifyRefused(profile, [&named](const QString &refusal) { return refusal.contains(named); });
}

// Whatever odd quoting came in, the rebuilt line splits back into the very words judged.
void TestOpenvpnProfile::rebuiltConfigReadsBackTheSame() {
    const QStringList texts{R"(a "b" c)", R"(\ back\slash)", "semi;colon # hash", "tab\there", "'single'"};
    for (const QString &text : texts) {
        QString quoted = text;
        quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
        const RebuiltProfile rebuilt =
            rebuildOpenvpnProfile(QStringLiteral("verify-x509-name \"%1\" name\n").arg(quoted));
        QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
        const std::optional<QStringList> words = splitProfileLine(rebuilt.config.trimmed());
        QVERIFY(words);
        QCOMPARE(*words, (QStringList{"verify-x509-name", text, "name"}));
    }
}

// Each block kind is read and written back in the host's layout: the body is what the host
// wrote, never the lines that came in.
void TestOpenvpnProfile::rebuildsBlocks_data() {
    QTest::addColumn<QString>("block");   // the profile: one block
    QTest::addColumn<QString>("written"); // what the host writes for it
    const QString cert = someBase64(300);
    const QString certPem = pem("CERTIFICATE", cert);
    QTest::newRow("long PEM lines re-wrapped") << "<ca>\n" + pem("CERTIFICATE", cert, 76) + "\n</ca>\n"
                                               << "<ca>\n" + certPem + "\n</ca>\n";
    QTest::newRow("short PEM lines re-wrapped") << "<ca>\n" + pem("CERTIFICATE", cert, 20) + "\n</ca>\n"
                                                << "<ca>\n" + certPem + "\n</ca>\n";
    QTest::newRow("certificate dump before the PEM dropped")
        << "<cert>\nCertificate:\n    Data:\n        Version: 3 (0x2)\n        Serial Number:\n"
           "            0a:1b:2c\n    Signature Algorithm: ecdsa-with-SHA256\n" +
               certPem + "\n</cert>\n"
        << "<cert>\n" + certPem + "\n</cert>\n";
    QTest::newRow("two CA certificates, text between dropped")
        << "<ca>\nsubject=CN = Root\n" + certPem + "\n\nsubject=CN = Intermediate\n" + certPem + "\n</ca>\n"
        << "<ca>\n" + certPem + "\n" + certPem + "\n</ca>\n";
    QTest::newRow("CRLF and indentation")
        << QString("<ca>\r\n  " + certPem + "\r\n</ca>\r\n").replace("\n-", "\n  -")
        << "<ca>\n" + certPem + "\n</ca>\n";
    QTest::newRow("EC parameters with their key")
        << "<key>\n" + pem("EC PARAMETERS", "BggqhkjOPQMBBw==") + "\n" +
               pem("EC PRIVATE KEY", someBase64(121), 76) + "\n</key>\n"
        << "<key>\n" + pem("EC PARAMETERS", "BggqhkjOPQMBBw==") + "\n" +
               pem("EC PRIVATE KEY", someBase64(121)) + "\n</key>\n";
    QTest::newRow("RSA key in the traditional form")
        << "<key>\n" + pem("RSA PRIVATE KEY", someBase64(1190)) + "\n</key>\n"
        << "<key>\n" + pem("RSA PRIVATE KEY", someBase64(1190)) + "\n</key>\n";
    QTest::newRow("CRL") << "<crl-verify>\n" + pem("X509 CRL", someBase64(180), 76) + "\n</crl-verify>\n"
                         << "<crl-verify>\n" + pem("X509 CRL", someBase64(180)) + "\n</crl-verify>\n";
    const QString hex = staticKeyHex();
    QTest::newRow("static key: comment header dropped, upper case and 64-digit lines normalised")
        << "<tls-auth>\n#\n# 2048 bit OpenVPN static key\n#\n-----BEGIN OpenVPN Static key V1-----\n" +
               wrapped(hex.toUpper(), 64) + "\n-----END OpenVPN Static key V1-----\n</tls-auth>\n"
        << staticKeyBlock("tls-auth");
    const QString v2 = someBase64(330);
    QTest::newRow("tls-crypt-v2 client key")
        << "<tls-crypt-v2>\n" + pem("OpenVPN tls-crypt-v2 client key", v2, 76) + "\n</tls-crypt-v2>\n"
        << "<tls-crypt-v2>\n" + pem("OpenVPN tls-crypt-v2 client key", v2) + "\n</tls-crypt-v2>\n";
    const QString p12 = someBase64(1000);
    QTest::newRow("pkcs12 base64") << "<pkcs12>\n" + wrapped(p12, 76) + "\n</pkcs12>\n"
                                   << "<pkcs12>\n" + wrapped(p12, 64) + "\n</pkcs12>\n";
    QTest::newRow("peer fingerprints: comments dropped, upper case")
        << "<peer-fingerprint>\n# the server\n" + kFingerprint.toLower() + "\n; its successor\n" +
               kFingerprint + "\n</peer-fingerprint>\n"
        << "<peer-fingerprint>\n" + kFingerprint + "\n" + kFingerprint + "\n</peer-fingerprint>\n";
    const QString sha1 = kFingerprint.left(59);
    QTest::newRow("verify-hash with SHA-1 and SHA-256")
        << "<verify-hash>\n" + sha1.toLower() + "\n" + kFingerprint + "\n</verify-hash>\n"
        << "<verify-hash>\n" + sha1 + "\n" + kFingerprint + "\n</verify-hash>\n";
}

void TestOpenvpnProfile::rebuildsBlocks() {
    QFETCH(QString, block);
    QFETCH(QString, written);
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(block);
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    QCOMPARE(rebuilt.config, written);
    QCOMPARE(rebuildOpenvpnProfile(rebuilt.config).config, rebuilt.config);
}

// Refusals name the line and the reason; a user can pass on the ones about passphrases and files.
void TestOpenvpnProfile::refusesBadBlocksAndLines_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("refusal"); // the refusal starts with this
    const QString cert = pem("CERTIFICATE", someBase64(60));
    const QString pad = QStringLiteral("client\n");
    QTest::newRow("not base64")
        << pad + "<ca>\n-----BEGIN CERTIFICATE-----\nMIIB*ake\n-----END CERTIFICATE-----\n</ca>\n"
        << "line 4: in the <ca> block, a line that is not base64";
    QTest::newRow("base64 with stray bits")
        << pad + "<ca>\n-----BEGIN CERTIFICATE-----\nQR==\n-----END CERTIFICATE-----\n</ca>\n"
        << "line 3: in the <ca> block, the base64 text";
    QTest::newRow("padding in the middle")
        << pad + "<ca>\n-----BEGIN CERTIFICATE-----\nQQ==QUFB\n-----END CERTIFICATE-----\n</ca>\n"
        << "line 3: in the <ca> block, the base64 text";
    QTest::newRow("a key in <ca>")
        << pad + "<ca>\n" + pem("PRIVATE KEY", someBase64(30)) + "\n</ca>\n"
        << "line 3: in the <ca> block, a \"PRIVATE KEY\" section does not belong here";
    QTest::newRow("END label differs")
        << pad + "<ca>\n-----BEGIN CERTIFICATE-----\nQUFB\n-----END X509 CRL-----\n</ca>\n"
        << "line 5: in the <ca> block, expected -----END CERTIFICATE-----";
    QTest::newRow("unclosed PEM section") << pad + "<ca>\n-----BEGIN CERTIFICATE-----\nQUFB\n</ca>\n"
                                          << "line 3: in the <ca> block, the \"CERTIFICATE\" section has no";
    QTest::newRow("empty block") << pad + "<ca>\n</ca>\n"
                                 << "line 3: in the <ca> block, no -----BEGIN";
    QTest::newRow("two keys") << pad + "<key>\n" + pem("PRIVATE KEY", someBase64(30)) + "\n" +
                                     pem("EC PRIVATE KEY", someBase64(30)) + "\n</key>\n"
                              << "line 9: in the <key> block, expected exactly one private key, found 2";
    QTest::newRow("a tag inside a block") << pad + "<ca>\n" + cert + "\n<key>\n</ca>\n"
                                          << "line 7: a tag inside the <ca> block";
    QTest::newRow("text after the closing tag") << pad + "<ca>\n" + cert + "\n</ca> plugin x.so\n"
                                                << "line 7: text after </ca>";
    QTest::newRow("closing tag glued to text") << pad + "<ca>\n" + cert + "\n</ca>x\n"
                                               << "line 7: text after </ca>";
    QTest::newRow("unclosed block") << pad + "<ca>\n" + cert + "\n"
                                    << "the <ca> block is not closed";
    // openvpn opens a block at each of these too; the host reads only the plain form.
    for (const char *tag : {"\"<ca>\"", "'<ca>'", "--<ca>", "<ca> # ours", "<ca> x", "<ca"}) {
        QTest::newRow(tag) << pad + tag + "\n" + cert + "\n</ca>\n"
                           << "line 2: a tag written in a form the host does not read";
    }
    QTest::newRow("closing tag alone") << pad + "</ca>\n"
                                       << "line 2: a closing tag without its block";
    QTest::newRow("server's block") << pad + "<dh>\nx\n</dh>\n"
                                    << "line 2: the profile's <dh> block is not allowed: it is a setting for "
                                       "an OpenVPN server, not for a client";
    QTest::newRow("credentials block")
        << pad + "<auth-user-pass>\nu\np\n</auth-user-pass>\n"
        << "line 2: the profile's <auth-user-pass> block is not allowed: the profile holds a user name and "
           "password, while this app asks for them itself; ask your company's help desk for a profile "
           "without it";
    QTest::newRow("static key block")
        << pad + "<secret>\nx\n</secret>\n"
        << "line 2: the profile's <secret> block is not allowed: static-key mode "
           "is not supported; ask your company's help desk for a profile "
           "without it";
    QTest::newRow("block of an option that has none") << pad + "<remote>\nx\n</remote>\n"
                                                      << "line 2: the profile's <remote> block is not "
                                                         "allowed: openvpn reads no <remote> block";
    QTest::newRow("block openvpn does not know")
        << pad + "<peer>\nx\n</peer>\n"
        << "line 2: the profile's <peer> block is not allowed: OpenVPN "
           "2.6, which this app runs, does not know this option";
    // openvpn reads a block in pieces of 255 bytes: a longer line could hide a closing tag.
    for (int length : {255, 256, 510}) {
        const QString line = QString(length - 5, u'A') + "</ca>";
        QTest::newRow(qPrintable(QStringLiteral("%1-byte line in a block").arg(length)))
            << pad + "<ca>\n" + line + "\nplugin /tmp/x.so\n</ca>\n"
            << QStringLiteral("line 3: the line is %1 bytes long, more than the 254").arg(length);
    }
    QTest::newRow("255-byte directive") << pad + "verify-x509-name " + QString(238, u'a') + "\n"
                                        << "line 2: the line is 255 bytes long";
    QTest::newRow("CRLF counts in the length") << pad + "verify-x509-name " + QString(237, u'a') + "\r\n"
                                               << "line 2: the line is 255 bytes long";
    QTest::newRow("multi-byte characters count as bytes") << pad + "# " + QString(127, QChar(0xe9)) + "\n"
                                                          << "line 2: the line is 256 bytes long";
    QTest::newRow("carriage return inside a line") << pad + "remote a.example\rplugin x\n"
                                                   << "line 2: a carriage return inside the line";
    QTest::newRow("written line over 200 bytes")
        << pad + "verify-x509-name '" + QString(110, u'"') + "' name\n"
        << "line 2: the line would be longer than 200 bytes";
    // Static keys and fingerprints.
    QTest::newRow("short static key")
        << pad + "<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n" +
               wrapped(staticKeyHex().left(500), 32) + "\n-----END OpenVPN Static key V1-----\n</tls-crypt>\n"
        << "line 20: in the <tls-crypt> block, the key holds 500 hex digits, not 512";
    QTest::newRow("long static key")
        << pad + "<tls-crypt>\n-----BEGIN OpenVPN Static key V1-----\n" + wrapped(staticKeyHex(), 64) +
               "\nab\n-----END OpenVPN Static key V1-----\n</tls-crypt>\n"
        << "line 12: in the <tls-crypt> block, a line that is not part of a 256-byte hex key";
    QTest::newRow("text after a static key")
        << pad + staticKeyBlock("tls-auth").replace("-----\n</", "-----\nx\n</")
        << "line 21: in the <tls-auth> block, text after the key";
    QTest::newRow("PEM in a static key block")
        << pad + "<tls-auth>\n" + cert + "\n</tls-auth>\n"
        << "line 3: in the <tls-auth> block, expected -----BEGIN OpenVPN";
    QTest::newRow("text around a tls-crypt-v2 key")
        << pad + "<tls-crypt-v2>\n# v2\n" + pem("OpenVPN tls-crypt-v2 client key", someBase64(30)) +
               "\n</tls-crypt-v2>\n"
        << "line 3: in the <tls-crypt-v2> block, text outside";
    QTest::newRow("short fingerprint")
        << pad + "<peer-fingerprint>\n" + kFingerprint.left(59) + "\n</peer-fingerprint>\n"
        << "line 3: in the <peer-fingerprint> block, not a fingerprint of 32 hex pairs";
    QTest::newRow("fingerprint as a path")
        << pad + "<verify-hash>\n/etc/hashes\n</verify-hash>\n"
        << "line 3: in the <verify-hash> block, not a fingerprint of 20 or 32";
    QTest::newRow("pkcs12 not base64") << pad + "<pkcs12>\nQUFB\nQU-B\n</pkcs12>\n"
                                       << "line 4: in the <pkcs12> block, a line that is not base64";
    // What needs another profile, worded for the help desk.
    QTest::newRow("encrypted PKCS#8 key")
        << pad + "<key>\n" + pem("ENCRYPTED PRIVATE KEY", someBase64(30)) + "\n</key>\n"
        << "line 3: in the <key> block, the private key is protected by a passphrase, which this app cannot "
           "enter; ask your company's help desk";
    QTest::newRow("encrypted traditional key")
        << pad +
               "<key>\n-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: "
               "AES-256-CBC,00FF\n\n" +
               wrapped(someBase64(30), 64) + "\n-----END RSA PRIVATE KEY-----\n</key>\n"
        << "line 4: in the <key> block, the private key is protected by a passphrase";
    QTest::newRow("other PEM header") << pad + "<key>\n-----BEGIN RSA PRIVATE KEY-----\nComment: x\n\nQUFB\n"
                                               "-----END RSA PRIVATE KEY-----\n</key>\n"
                                      << "line 4: in the <key> block, an unexpected PEM header line";
    for (const char *reference : {"ca ca.crt", "cert client.crt", "key client.key", "tls-auth ta.key 1",
                                  "tls-crypt tc.key", "pkcs12 client.p12"}) {
        const QString name = QString::fromLatin1(reference).section(u' ', 0, 0);
        QTest::newRow(reference) << pad + reference + "\n"
                                 << QStringLiteral(
                                        "line 2: the profile's \"%1\" is not allowed: the profile names "
                                        "a separate file, while this app needs a single-file profile with "
                                        "the file's content inside it (<%1> ... </%1>); ask your "
                                        "company's help desk for a profile with it inline")
                                        .arg(name);
    }
    QTest::newRow("credentials file")
        << pad + "auth-user-pass creds.txt\n"
        << "line 2: the profile's \"auth-user-pass\" is not allowed: it reads the user "
           "name and password from a file, while this app asks for them itself; ask "
           "your company's help desk for a profile without it";
    QTest::newRow("smart card")
        << pad + "pkcs11-id 'pkcs11:token=x'\n"
        << "line 2: the profile's \"pkcs11-id\" is not allowed: it needs a smart card";
}

void TestOpenvpnProfile::refusesBadBlocksAndLines() {
    QFETCH(QString, profile);
    QFETCH(QString, refusal);
    verifyRefused(profile, [&refusal](const QString &given) { return given.startsWith(refusal); });
}

// What broken crypto looks like is refused; what deployed servers still speak is kept, in the
// canonical spelling.
void TestOpenvpnProfile::holdsTheCryptoFloor_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("written"); // empty: refused
    const QList<std::pair<const char *, const char *>> cases{
        {"cipher AES-256-GCM", "cipher AES-256-GCM"},
        {"cipher aes-128-cbc", "cipher AES-128-CBC"},
        {"cipher AES-192-CBC", "cipher AES-192-CBC"},
        {"data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-256-CBC",
         "data-ciphers AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305:AES-256-CBC"},
        {"data-ciphers chacha20-poly1305:aes-192-gcm", "data-ciphers CHACHA20-POLY1305:AES-192-GCM"},
        {"data-ciphers-fallback AES-128-CBC", "data-ciphers-fallback AES-128-CBC"},
        {"ncp-ciphers AES-256-GCM:AES-256-CBC", "data-ciphers AES-256-GCM:AES-256-CBC"},
        {"cipher none", ""},
        {"cipher BF-CBC", ""},
        {"cipher bf-cbc", ""},
        {"cipher DES-CBC", ""},
        {"cipher DES-EDE3-CBC", ""},
        {"cipher RC2-CBC", ""},
        {"cipher CAST5-CBC", ""},
        {"cipher IDEA-CBC", ""},
        {"cipher SEED-CBC", ""},
        {"cipher AES-256-CFB", ""},
        {"data-ciphers AES-256-GCM:BF-CBC", ""},
        {"data-ciphers AES-256-GCM:", ""},
        {"data-ciphers-fallback none", ""},
        {"ncp-ciphers AES-256-GCM:DES-EDE3-CBC", ""},
        {"auth SHA1", "auth SHA1"},
        {"auth sha256", "auth SHA256"},
        {"auth SHA512", "auth SHA512"},
        {"auth SHA3-256", "auth SHA3-256"},
        {"auth none", ""},
        {"auth MD5", ""},
        {"auth md4", ""},
        {"auth SHA256:MD5", ""},
        {"tls-version-min 1.2", "tls-version-min 1.2"},
        {"tls-version-min 1.3 or-highest", "tls-version-min 1.3 or-highest"},
        {"tls-version-min 1.1", ""},
        {"tls-version-min 1.0 or-highest", ""},
        {"tls-version-max 1.1", ""},
        {"tls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384:TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256",
         "tls-cipher TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384:TLS-ECDHE-RSA-WITH-CHACHA20-POLY1305-SHA256"},
        {"tls-cipher ECDHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384",
         "tls-cipher ECDHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384"},
        {"tls-cipher tls-dhe-rsa-with-aes-128-gcm-sha256", "tls-cipher TLS-DHE-RSA-WITH-AES-128-GCM-SHA256"},
        {"tls-cipher DEFAULT", ""},
        {"tls-cipher DEFAULT:@SECLEVEL=0", ""},
        {"tls-cipher TLS-DHE-RSA-WITH-AES-256-CBC-SHA", ""},
        {"tls-cipher ALL:!aNULL", ""},
        {"tls-ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256",
         "tls-ciphersuites TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256"},
        {"tls-ciphersuites TLS_AES_128_GCM_SHA256", "tls-ciphersuites TLS_AES_128_GCM_SHA256"},
        {"tls-ciphersuites TLS_AES_128_CCM_8_SHA256", ""},
        {"tls-groups X25519:X448:secp256r1:prime256v1:secp384r1:secp521r1:ffdhe2048",
         "tls-groups X25519:X448:secp256r1:prime256v1:secp384r1:secp521r1:ffdhe2048"},
        {"tls-groups x25519", "tls-groups X25519"},
        {"tls-groups secp192r1", ""},
        {"tls-groups X25519:@SECLEVEL=0", ""},
        {"ecdh-curve secp384r1", "ecdh-curve secp384r1"},
        {"ecdh-curve secp256r1:secp384r1", ""},
        {"tls-cert-profile preferred", "tls-cert-profile preferred"},
        {"tls-cert-profile suiteb", "tls-cert-profile suiteb"},
        {"tls-cert-profile legacy", ""},
        {"tls-cert-profile insecure", ""},
        {"remote-cert-tls server", "remote-cert-tls server"},
        {"remote-cert-tls client", ""},
        {"ns-cert-type server", "remote-cert-tls server"},
        {"ns-cert-type client", ""},
        {"setenv opt cipher AES-256-GCM", "cipher AES-256-GCM"},
        {"setenv opt cipher none", ""}, // dropped with a note, see dropsWhatChangesNothing
        {"secret", ""},
    };
    for (const auto &[line, written] : cases)
        QTest::newRow(line) << QString::fromLatin1(line) << QString::fromLatin1(written);
}

void TestOpenvpnProfile::holdsTheCryptoFloor() {
    QFETCH(QString, line);
    QFETCH(QString, written);
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(line + u'\n');
    if (written.isEmpty()) {
        if (line.startsWith(QLatin1String("setenv opt")))
            QCOMPARE(rebuilt.config, QStringLiteral("\n"));
        else
            QVERIFY2(rebuilt.refusal.startsWith(QStringLiteral("line 1: the profile's \"%1\" is not allowed")
                                                    .arg(line.section(u' ', 0, 0))),
                     qPrintable(rebuilt.refusal));
        return;
    }
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    QCOMPARE(rebuilt.config, written + u'\n');
}

// What ordinary company profiles carry and changes nothing the host controls: dropped or
// converted, each with a note that names the line and the option, never a value.
void TestOpenvpnProfile::dropsWhatChangesNothing_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("notes");
    const auto row = [](const char *name, const QString &profile, const QString &config,
                        const QStringList &notes) { QTest::newRow(name) << profile << config << notes; };
    row("auth-nocache", "auth-nocache\n", "\n",
        {"line 1: dropped \"auth-nocache\": the host never keeps the password anyway"});
    row("auth-retry", "client\nauth-retry interact\n", "client\n",
        {"line 2: dropped \"auth-retry\": the host handles a refused password itself"});
    row("ignore-unknown-option", "ignore-unknown-option block-outside-dns\nblock-outside-dns\n", "\n",
        {"line 1: dropped \"ignore-unknown-option\": the host refuses options it does not know rather than "
         "ignoring "
         "them",
         "line 2: dropped \"block-outside-dns\": an option for Windows only"});
    row("user and group", "user nobody\ngroup nogroup\n", "\n",
        {"line 1: dropped \"user\": the host decides which user openvpn runs as",
         "line 2: dropped \"group\": the host decides which group openvpn runs as"});
    row("resolv.conf scripts",
        "script-security 2\nup /etc/openvpn/update-resolv-conf\ndown /etc/openvpn/update-resolv-conf\n"
        "up /etc/openvpn/update-systemd-resolved\ndown-pre\n",
        "\n",
        {"line 1: dropped \"script-security\": the host runs no scripts from a profile",
         "line 2: dropped \"up\": the host sets DNS itself",
         "line 3: dropped \"down\": the host sets DNS itself",
         "line 4: dropped \"up\": the host sets DNS itself",
         "line 5: dropped \"down-pre\": the host runs no scripts from a profile"});
    row("push-peer-info and echo", "push-peer-info\necho \"secret-looking text\"\n", "\n",
        {"line 1: dropped \"push-peer-info\": the host does not send this computer's details",
         "line 2: dropped \"echo\": the host does not pass a profile's messages on"});
    row("lport 0", "lport 0\n", "\n", {"line 1: dropped \"lport\": the system picks the local port anyway"});
    // Files and processes the host owns itself: never written, whatever path they name.
    row("log, status and pid files",
        "log openvpn.log\nlog-append /var/log/x\nstatus /tmp/s 10\nwritepid /run/p\ndaemon\nsyslog\n", "\n",
        {"line 1: dropped \"log\": the host keeps openvpn's log and status itself",
         "line 2: dropped \"log-append\": the host keeps openvpn's log and status itself",
         "line 3: dropped \"status\": the host keeps openvpn's log and status itself",
         "line 4: dropped \"writepid\": the host keeps openvpn's log and status itself",
         "line 5: dropped \"daemon\": the host keeps openvpn's log and status itself",
         "line 6: dropped \"syslog\": the host keeps openvpn's log and status itself"});
    row("how openvpn runs", "cd /\nchroot /\ntmp-dir /tmp\ntls-export-cert /tmp\n", "\n",
        {"line 1: dropped \"cd\": the host decides how openvpn runs on this computer",
         "line 2: dropped \"chroot\": the host decides how openvpn runs on this computer",
         "line 3: dropped \"tmp-dir\": the host decides how openvpn runs on this computer",
         "line 4: dropped \"tls-export-cert\": the host runs no scripts that would read it"});
    row("management", "management 127.0.0.1 7505\nmanagement-hold\nmanagement-query-passwords\n", "\n",
        {"line 1: dropped \"management\": the host runs openvpn's management interface itself",
         "line 2: dropped \"management-hold\": the host runs openvpn's management interface itself",
         "line 3: dropped \"management-query-passwords\": the host runs openvpn's management interface "
         "itself"});
    row("harmless setenv",
        "setenv FORWARD_COMPATIBLE 1\nsetenv UV_ID abc\nsetenv PUSH_PEER_INFO\nsetenv-safe X 1\n", "\n",
        {"line 1: dropped \"setenv FORWARD_COMPATIBLE\": the host runs no scripts that would read it",
         "line 2: dropped \"setenv UV_ID\": the host runs no scripts that would read it",
         "line 3: dropped \"setenv PUSH_PEER_INFO\": the host runs no scripts that would read it",
         "line 4: dropped \"setenv-safe\": the host runs no scripts from a profile"});
    row("setenv opt of an allowed option", "setenv opt tun-mtu 1400\n", "tun-mtu 1400\n",
        {"line 1: read \"setenv opt tun-mtu\" as \"tun-mtu\""});
    row("setenv opt of a tolerated option", "setenv opt block-outside-dns\n", "\n",
        {"line 1: dropped \"block-outside-dns\": an option for Windows only"});
    row("setenv opt of a denied option", "setenv opt plugin /usr/lib/x.so\nsetenv opt cipher none\n", "\n",
        {"line 1: dropped \"setenv opt plugin\": the option is not allowed here and openvpn would only have "
         "warned",
         "line 2: dropped \"setenv opt cipher\": the option is not allowed here and openvpn would only have "
         "warned"});
    row("ncp-ciphers", "ncp-ciphers AES-256-GCM\n", "data-ciphers AES-256-GCM\n",
        {"line 1: read \"ncp-ciphers\" as \"data-ciphers\""});
    row("ns-cert-type", "ns-cert-type server\n", "remote-cert-tls server\n",
        {"line 1: read \"ns-cert-type server\" as \"remote-cert-tls server\""});
    row("byte order mark and comment headers",
        QStringLiteral("\ufeff# OVPN_ACCESS_SERVER_PROFILE=a@b\n## -----BEGIN RSA SIGNATURE-----\n# {\"a\": "
                       "1}\nclient\n"),
        "client\n", {"dropped the byte order mark at the start"});
    row("comp-lzo no and kept timers", "comp-lzo no\nkeepalive 10 60\nreneg-sec 0\nfloat\npull\nmute 20\n",
        "comp-lzo no\nkeepalive 10 60\nreneg-sec 0\nfloat\npull\nmute 20\n", {});
    // openvpn refuses compression beside the host's allow-compression no: only the framing stays.
    row("compression keeps only its framing", "comp-lzo\ncompress lz4-v2\ncompress lzo\ncompress stub\n",
        "comp-lzo no\ncompress stub-v2\ncompress stub\ncompress stub\n",
        {"line 1: read \"comp-lzo\" as \"comp-lzo no\": the host switches compression off",
         "line 2: read \"compress lz4-v2\" as \"compress stub-v2\": the host switches compression off",
         "line 3: read \"compress lzo\" as \"compress stub\": the host switches compression off"});
}

void TestOpenvpnProfile::dropsWhatChangesNothing() {
    QFETCH(QString, profile);
    QFETCH(QString, config);
    QFETCH(QStringList, notes);
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    QCOMPARE(rebuilt.config, config);
    QCOMPARE(rebuilt.notes, notes);
}

// What stays refused among the look-alikes of what is dropped.
void TestOpenvpnProfile::acceptsTheCompatibilityCorpus_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("notes");
    const QHash<QString, QStringList> expected{
        {"access-server-profile.ovpn",
         {"line 17: dropped \"setenv FORWARD_COMPATIBLE\": the host runs no scripts that would read it",
          "line 33: dropped \"auth-retry\": the host handles a refused password itself",
          "line 35: dropped \"push-peer-info\": the host does not send this computer's details",
          "line 37: dropped \"setenv UV_ENABLE_2FA\": the host runs no scripts that would read it",
          "line 38: dropped \"setenv PUSH_PEER_INFO\": the host runs no scripts that would read it"}},
        {"connection-blocks.ovpn",
         {"line 16: read \"setenv opt data-ciphers-fallback\" as \"data-ciphers-fallback\""}},
        {"container-image.ovpn",
         {"line 8: dropped \"script-security\": the host runs no scripts from a profile",
          "line 9: dropped \"up\": the host sets DNS itself",
          "line 10: dropped \"down\": the host sets DNS itself",
          "line 11: dropped \"user\": the host decides which user openvpn runs as",
          "line 12: dropped \"group\": the host decides which group openvpn runs as"}},
        {"firewall-appliance-export.ovpn",
         {"line 16: dropped \"lport\": the system picks the local port anyway",
          "line 17: dropped \"block-outside-dns\": an option for Windows only"}},
        {"nas-export.ovpn",
         {"line 18: dropped \"script-security\": the host runs no scripts from a profile",
          "line 34: read \"comp-lzo\" as \"comp-lzo no\": the host switches compression off"}},
        {"road-warrior-script.ovpn",
         {"line 11: dropped \"ignore-unknown-option\": the host refuses options it does not know rather than "
          "ignoring them"}},
        {"router-firmware-export.ovpn",
         {"line 8: read \"ncp-ciphers\" as \"data-ciphers\"",
          "line 11: read \"ns-cert-type server\" as \"remote-cert-tls server\"",
          "line 12: read \"comp-lzo adaptive\" as \"comp-lzo no\": the host switches compression off",
          "line 19: dropped \"auth-nocache\": the host never keeps the password anyway"}},
        {"server-manager-json-header.ovpn",
         {"line 14: dropped \"auth-nocache\": the host never keeps the password anyway",
          "line 21: dropped \"ignore-unknown-option\": the host refuses options it does not know rather than "
          "ignoring them",
          "line 22: dropped \"block-outside-dns\": an option for Windows only"}},
    };
    const QStringList paths = compatibilityProfiles();
    QVERIFY(!paths.isEmpty());
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(expected.contains(name), qPrintable(name));
        QTest::newRow(qPrintable(name)) << path << expected.value(name);
    }
    QCOMPARE(paths.size(), expected.size());
}

void TestOpenvpnProfile::acceptsTheCompatibilityCorpus() {
    QFETCH(QString, path);
    QFETCH(QStringList, notes);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString profile = QString::fromUtf8(file.readAll());
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
    QCOMPARE(rebuilt.notes, notes);
    verifyWrittenBack(profile, rebuilt);
}

void TestOpenvpnProfile::readsTheFamilyCorpus_data() {
    QTest::addColumn<QString>("path");
    const QStringList paths = familyProfiles();
    QVERIFY(!paths.isEmpty());
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        QVERIFY2(familyVerdicts().contains(name), qPrintable(name));
        QTest::newRow(qPrintable(name)) << path;
    }
    QCOMPARE(paths.size(), familyVerdicts().size());
}

// Each family's profile accepted with its notes, or refused with the words the help desk gets.
void TestOpenvpnProfile::readsTheFamilyCorpus() {
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString profile = QString::fromUtf8(file.readAll());
    const FamilyVerdict expected = familyVerdicts().value(QFileInfo(path).fileName());
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QCOMPARE(rebuilt.refusal, expected.refusal);
    QCOMPARE(rebuilt.notes, expected.notes);
    if (rebuilt.refusal.isEmpty())
        verifyWrittenBack(profile, rebuilt);
    else
        QVERIFY(rebuilt.config.isEmpty());
}

namespace {

// An accepted corpus profile: every line within bounds, every block written back in its order,
// and the rebuild of the rebuild the same config with nothing left to note.
void verifyWrittenBack(const QString &profile, const RebuiltProfile &rebuilt) {
    QVERIFY(rebuilt.hasRemote);
    const QStringList written = rebuilt.config.split(u'\n');
    for (const QString &line : written)
        QVERIFY2(line.toUtf8().size() <= kMaxWrittenLineBytes, qPrintable(line));
    // Every block of the profile is written back, in its order.
    static const QRegularExpression tag(QStringLiteral("^<[a-z0-9-]+>\\r?$"),
                                        QRegularExpression::MultilineOption);
    QStringList tagsIn;
    for (auto it = tag.globalMatch(profile); it.hasNext();)
        tagsIn << it.next().captured().trimmed();
    QStringList tagsOut;
    for (auto it = tag.globalMatch(rebuilt.config); it.hasNext();)
        tagsOut << it.next().captured();
    QCOMPARE(tagsOut, tagsIn);
    const RebuiltProfile again = rebuildOpenvpnProfile(rebuilt.config);
    QCOMPARE(again.config, rebuilt.config);
    QCOMPARE(again.notes, QStringList());
}

} // namespace

QTEST_GUILESS_MAIN(TestOpenvpnProfile)
#include "tst_openvpnProfile.moc"
