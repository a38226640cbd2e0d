// The host's command line, its choice of driver, the event values it sends and the escaping of
// outside text for its log.

#include "drivers/driverFactory.h"
#include "hostEvents.h"
#include "hostOptions.h"
#include "logText.h"

#include <QTemporaryDir>
#include <QTest>

// Each test calls one function of the host directly, in this process, with no host started and no
// socket opened. The option tests hand complete argument lists to the parser and read back the
// filled structure or the error text. The driver, duration and log text tests compare what one
// call returns with a table. Functions ending in _data fill these tables, and Qt Test runs the
// function of the same name without the ending once for each row.
class TestHostPieces : public QObject {
    Q_OBJECT
private slots:
    void defaultsAndSimulatedOptions();
    void badOptions_data();
    void badOptions();
    void driverChoice_data();
    void driverChoice();
    void durationValues_data();
    void durationValues();
    void outsideTextIsOneLogLine_data();
    void outsideTextIsOneLogLine();
};

namespace {
// The smallest command line the parser accepts, program name first. Tests append to it, so a
// refused row can only be refused for what it added.
const QStringList kBase{QStringLiteral("orbisgate-vpnhost"), QStringLiteral("--socket"),
                        QStringLiteral("/run/x.sock"), QStringLiteral("--driver"),
                        QStringLiteral("simulated")};
}

void TestHostPieces::defaultsAndSimulatedOptions() {
    QString error;
    const auto defaults = parseHostOptions(kBase, &error);
    QVERIFY2(defaults, qPrintable(error));
    QCOMPARE(defaults->socketPath, QStringLiteral("/run/x.sock"));
    // Compared with a default-constructed structure, not a number, so changing the default there
    // needs no change here.
    QCOMPARE(defaults->simulated.connectDelayMs, SimulatedOptions().connectDelayMs);
    QVERIFY(defaults->allowGroup.isEmpty());

    // Zero is a valid delay, --sim-fail-auth takes no value, and a repeated --sim-refuse-server
    // adds to the list in the order given instead of replacing the earlier server.
    const auto options = parseHostOptions(
        kBase + QStringList{"--allow-group", "orbisgate", "--sim-connect-delay", "0",
                            "--sim-disconnect-delay", "250", "--sim-refuse-server", "a.example",
                            "--sim-refuse-server", "b.example", "--sim-drop-after", "5", "--sim-fail-auth",
                            "--sim-upload-rate", "10", "--sim-download-rate", "20"},
        &error);
    QVERIFY2(options, qPrintable(error));
    QCOMPARE(options->allowGroup, QStringLiteral("orbisgate"));
    QCOMPARE(options->simulated.connectDelayMs, 0);
    QCOMPARE(options->simulated.disconnectDelayMs, 250);
    QCOMPARE(options->simulated.refusedServers, (QStringList{"a.example", "b.example"}));
    QCOMPARE(options->simulated.dropAfterSeconds, 5);
    QVERIFY(options->simulated.failAuthentication);
    QCOMPARE(options->simulated.uploadBytesPerSecond, 10u);
    QCOMPARE(options->simulated.downloadBytesPerSecond, 20u);

    QCOMPARE(defaults->openvpn.connectTimeoutMs, OpenvpnOptions().connectTimeoutMs);
    // This timeout is given in seconds and stored in milliseconds, so 7 becomes 7000, while the
    // simulated delays above are stored as given.
    const auto openvpn = parseHostOptions(
        kBase + QStringList{"--runtime-dir", "/run/test-openvpn", "--openvpn-connect-timeout", "7"}, &error);
    QVERIFY2(openvpn, qPrintable(error));
    QCOMPARE(openvpn->openvpn.runtimeDirectory, QStringLiteral("/run/test-openvpn"));
    QCOMPARE(openvpn->openvpn.connectTimeoutMs, 7000);

    QCOMPARE(defaults->openvpn.dnsForwarderAddress, QHostAddress(QStringLiteral("127.79.71.53")));
    // The IPv6 loopback address is accepted too; the addresses that must be refused are rows of
    // badOptions_data.
    const auto dns =
        parseHostOptions(kBase + QStringList{"--dns-stub-address", "::1", "--dnsmasq", "/opt/dnsmasq",
                                             "--resolv-conf", "/tmp/resolv.conf"},
                         &error);
    QVERIFY2(dns, qPrintable(error));
    QCOMPARE(dns->openvpn.dnsForwarderAddress, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(dns->openvpn.dnsmasq, QStringLiteral("/opt/dnsmasq"));
    QCOMPARE(dns->openvpn.resolvConf, QStringLiteral("/tmp/resolv.conf"));
}

void TestHostPieces::badOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");
    QTest::newRow("no socket") << QStringList{"h", "--driver", "simulated"}
                               << "--socket and --driver are required";
    QTest::newRow("no driver") << QStringList{"h", "--socket", "/s"} << "--socket and --driver are required";
    // From here on a row expects only the option's name in the error, so the rest of the message
    // can be reworded freely.
    QTest::newRow("negative delay") << kBase + QStringList{"--sim-connect-delay", "-1"}
                                    << "--sim-connect-delay";
    // The whole value has to be a number; reading the leading 10 and dropping the unit would hide
    // a mistake.
    QTest::newRow("delay with unit") << kBase + QStringList{"--sim-connect-delay", "10ms"}
                                     << "--sim-connect-delay";
    // An hour is 60 * 60 * 1000 = 3600000 ms, so this value is one millisecond more.
    QTest::newRow("delay too long") << kBase + QStringList{"--sim-disconnect-delay", "3600001"}
                                    << "--sim-disconnect-delay";
    // A day is 24 * 3600 = 86400 seconds, so this is one second more.
    QTest::newRow("drop after too long")
        << kBase + QStringList{"--sim-drop-after", "86401"} << "--sim-drop-after";
    QTest::newRow("rate not a number")
        << kBase + QStringList{"--sim-upload-rate", "fast"} << "--sim-upload-rate";
    QTest::newRow("stray argument") << kBase + QStringList{"extra"} << "unexpected argument";
    // The forwarder must never listen where the network can reach it.
    QTest::newRow("forwarder off loopback")
        << kBase + QStringList{"--dns-stub-address", "192.168.1.10"} << "--dns-stub-address";
    QTest::newRow("forwarder on every address")
        << kBase + QStringList{"--dns-stub-address", "0.0.0.0"} << "--dns-stub-address";
    // Only a literal address will do: even a name that normally means loopback is refused.
    QTest::newRow("forwarder on a name")
        << kBase + QStringList{"--dns-stub-address", "localhost"} << "--dns-stub-address";
}

void TestHostPieces::badOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    QString error;
    // The error starts out empty, so the check after this one passes only if the parser filled it
    // in.
    QVERIFY(!parseHostOptions(arguments, &error));
    QVERIFY2(error.contains(complaint), qPrintable(error));
}

void TestHostPieces::driverChoice_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("complaint"); // empty: a driver is made
    QTest::newRow("simulated") << "simulated"
                               << "";
    QTest::newRow("openvpn") << "openvpn"
                             << "";
    QTest::newRow("unknown") << "wireguard"
                             << "unknown driver";
}

void TestHostPieces::driverChoice() {
    QFETCH(QString, name);
    QFETCH(QString, complaint);
    // Declared before the driver, so it is destroyed after it, and a driver never outlives its
    // runtime directory. The temporary path also keeps the test away from the default one.
    QTemporaryDir runtime;
    OpenvpnOptions openvpn;
    openvpn.runtimeDirectory = runtime.filePath(QStringLiteral("openvpn"));
    QString error;
    const auto driver = makeTunnelDriver(name, SimulatedOptions(), openvpn, &error);
    QCOMPARE(driver != nullptr, complaint.isEmpty());
    QVERIFY2(error.contains(complaint), qPrintable(error));
    // The unknown name yields a null driver, which has no status to read.
    if (driver)
        QCOMPARE(driver->status(), TunnelStatus::Disconnected);
}

void TestHostPieces::durationValues_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QStringList>("hourMinuteSecond");
    QTest::newRow("one second") << qint64(1) << QStringList{"0", "0", "1"};
    // 3725 = 1 * 3600 + 2 * 60 + 5.
    QTest::newRow("an hour and a bit") << qint64(3725) << QStringList{"1", "2", "5"};
    // 90061 = 25 * 3600 + 1 * 60 + 1: the hours run on past 24 and are not turned into days.
    QTest::newRow("past a day") << qint64(90061) << QStringList{"25", "1", "1"};
}

void TestHostPieces::durationValues() {
    QFETCH(qint64, seconds);
    QFETCH(QStringList, hourMinuteSecond);
    const channel::OrderedMap event = hostEvents::duration(seconds);
    QCOMPARE(event.value("type").toString(), QStringLiteral("duration"));
    // Compared as text, so a zero-padded "05" would fail against "5".
    QCOMPARE((QStringList{event.value("hour").toString(), event.value("minute").toString(),
                          event.value("second").toString()}),
             hourMinuteSecond);
}

void TestHostPieces::outsideTextIsOneLogLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxLength");
    QTest::addColumn<QString>("line");
    // The function's own limit, for rows that are about escaping and must not be cut.
    const qsizetype wide = kMaxLogTextLength;
    QTest::newRow("plain text stays") << "vpn.example.test: 10.0.0.1" << wide << "vpn.example.test: 10.0.0.1";
    QTest::newRow("Chinese and emoji stay") << "服务器 \U0001F600" << wide << "服务器 \U0001F600";
    // Left as it is, the line feed would let outside text start a line that looks like the host's
    // own.
    QTest::newRow("line feed") << "vpn\nFORGED host line" << wide << "vpn\\nFORGED host line";
    QTest::newRow("carriage return") << "vpn\rFORGED" << wide << "vpn\\rFORGED";
    QTest::newRow("tab") << "a\tb" << wide << "a\\tb";
    // A terminal showing the log would obey this sequence and erase the line.
    QTest::newRow("escape sequence") << "\x1b[2Kgone" << wide << "\\x1b[2Kgone";
    QTest::newRow("NUL and DEL") << QStringLiteral("a%1b\x7f").arg(QChar(0)) << wide << "a\\x00b\\x7f";
    QTest::newRow("C1 next line") << "a\u0085b" << wide << "a\\x85b";
    QTest::newRow("line separator") << "a\u2028b" << wide << "a\\u2028b";
    QTest::newRow("paragraph separator") << "a\u2029b" << wide << "a\\u2029b";
    // The override makes a viewer draw the text after it right to left, so gnp.exe would read as
    // exe.png.
    QTest::newRow("bidi override and isolate")
        << "\u202Egnp.exe\u2066x\u2069" << wide << "\\u202egnp.exe\\u2066x\\u2069";
    QTest::newRow("byte order mark, zero width joiner") << "a\uFEFFb\u200Dc" << wide << "a\\ufeffb\\u200dc";
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + "x" << wide << "\\ud800x";
    // The input is a, backslash, n, b. Were the backslash left alone, the result would equal that
    // of a real line feed between a and b.
    QTest::newRow("backslash is escaped, so escapes are unambiguous") << "a\\nb" << wide << "a\\\\nb";
    // The mark counts towards the limit: four characters and the mark make 5.
    QTest::newRow("cut with a mark") << "abcdefghij" << qsizetype(5) << "abcd…";
    QTest::newRow("fits exactly: no cut") << "abcde" << qsizetype(5) << "abcde";
    // The limit applies to the escaped text: abcd and the two characters of \n make 6, so the
    // escape is dropped whole.
    QTest::newRow("an escape is never split") << "abcd\n" << qsizetype(5) << "abcd…";
    QTest::newRow("an escape that fits exactly") << "abc\n" << qsizetype(5) << "abc\\n";
    // The emoji takes two UTF-16 units, so the text has 6. Keeping four would leave half the pair,
    // so only three stay and the result is shorter than the limit.
    QTest::newRow("a surrogate pair is never split") << "abc\U0001F600d" << qsizetype(5) << "abc…";
    QTest::newRow("long text bounded") << QString(5000, u'x') << wide << QString(wide - 1, u'x') + "…";
}

void TestHostPieces::outsideTextIsOneLogLine() {
    QFETCH(QString, text);
    QFETCH(qsizetype, maxLength);
    QFETCH(QString, line);
    QCOMPARE(oneLogLine(text, maxLength), line);
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestHostPieces)
#include "tst_hostPieces.moc"
