// Rebuilding an untrusted client profile: what survives, what is refused and by which name.

#include "allowedProfileExamples.h"
#include "drivers/openvpnProfile.h"

#include <QTest>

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
};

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
                             "script-security 2",
                             "config /etc/other.conf",
                             "setenv opt foo bar",
                             "ignore-unknown-option foo",
                             "writepid /tmp/pid",
                             "log-append /tmp/log",
                             "status /tmp/s",
                             "cd /",
                             "chroot /",
                             "daemon",
                             "user nobody",
                             "management 127.0.0.1 7505",
                             "dev-node /dev/x",
                             "dev tap",
                             "dev-type tap",
                             "mark 1",
                             "route-noexec",
                             "ifconfig-noexec",
                             "secret /k",
                             "push-peer-info",
                             "askpass /tmp/p",
                             "tmp-dir /tmp",
                             "http-proxy h 8080 /tmp/auth",
                             "allow-compression yes",
                             "iproute /bin/sh",
                             "providers legacy",
                             "pkcs11-providers x.so",
                             "auth-user-pass-verify x via-file",
                             "tls-export-cert /tmp",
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
    QTest::newRow("long line") << ok + "echo " + QString(kMaxProfileLineLength, u'a') + u'\n'
                               << "longer than";
    QString manyConnections;
    for (int i = 0; i <= kMaxConnectionBlocks; ++i)
        manyConnections += QStringLiteral("<connection>\nremote a\n</connection>\n");
    QTest::newRow("too many connections") << manyConnections << "more than";
}

void TestOpenvpnProfile::refusesWhole() {
    QFETCH(QString, profile);
    QFETCH(QString, named);
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    QVERIFY(rebuilt.config.isEmpty());
    QVERIFY2(rebuilt.refusal.contains(named), qPrintable(rebuilt.refusal));
}

// Whatever odd quoting came in, the rebuilt line splits back into the very words judged.
void TestOpenvpnProfile::rebuiltConfigReadsBackTheSame() {
    const QStringList texts{R"(a "b" c)", R"(\ back\slash)", "semi;colon # hash", "tab\there", "'single'"};
    for (const QString &text : texts) {
        QString quoted = text;
        quoted.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
        const RebuiltProfile rebuilt = rebuildOpenvpnProfile(QStringLiteral("echo \"%1\"\n").arg(quoted));
        QVERIFY2(rebuilt.refusal.isEmpty(), qPrintable(rebuilt.refusal));
        const std::optional<QStringList> words = splitProfileLine(rebuilt.config.trimmed());
        QVERIFY(words);
        QCOMPARE(*words, (QStringList{"echo", text}));
    }
}

QTEST_GUILESS_MAIN(TestOpenvpnProfile)
#include "tst_openvpnProfile.moc"
