// The host's command line, its choice of driver and the event values it sends.

#include "drivers/driverFactory.h"
#include "hostEvents.h"
#include "hostOptions.h"

#include <QTemporaryDir>
#include <QTest>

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
};

namespace {
const QStringList kBase{QStringLiteral("orbisgate-vpnhost"), QStringLiteral("--socket"),
                        QStringLiteral("/run/x.sock"), QStringLiteral("--driver"),
                        QStringLiteral("simulated")};
}

void TestHostPieces::defaultsAndSimulatedOptions() {
    QString error;
    const auto defaults = parseHostOptions(kBase, &error);
    QVERIFY2(defaults, qPrintable(error));
    QCOMPARE(defaults->socketPath, QStringLiteral("/run/x.sock"));
    QCOMPARE(defaults->simulated.connectDelayMs, SimulatedOptions().connectDelayMs);
    QVERIFY(defaults->allowGroup.isEmpty());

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
    const auto openvpn = parseHostOptions(
        kBase + QStringList{"--runtime-dir", "/run/test-openvpn", "--openvpn-connect-timeout", "7"}, &error);
    QVERIFY2(openvpn, qPrintable(error));
    QCOMPARE(openvpn->openvpn.runtimeDirectory, QStringLiteral("/run/test-openvpn"));
    QCOMPARE(openvpn->openvpn.connectTimeoutMs, 7000);
}

void TestHostPieces::badOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");
    QTest::newRow("no socket") << QStringList{"h", "--driver", "simulated"}
                               << "--socket and --driver are required";
    QTest::newRow("no driver") << QStringList{"h", "--socket", "/s"} << "--socket and --driver are required";
    QTest::newRow("negative delay") << kBase + QStringList{"--sim-connect-delay", "-1"}
                                    << "--sim-connect-delay";
    QTest::newRow("delay with unit") << kBase + QStringList{"--sim-connect-delay", "10ms"}
                                     << "--sim-connect-delay";
    QTest::newRow("delay too long") << kBase + QStringList{"--sim-disconnect-delay", "3600001"}
                                    << "--sim-disconnect-delay";
    QTest::newRow("drop after too long")
        << kBase + QStringList{"--sim-drop-after", "86401"} << "--sim-drop-after";
    QTest::newRow("rate not a number")
        << kBase + QStringList{"--sim-upload-rate", "fast"} << "--sim-upload-rate";
    QTest::newRow("stray argument") << kBase + QStringList{"extra"} << "unexpected argument";
}

void TestHostPieces::badOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    QString error;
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
    QTemporaryDir runtime;
    OpenvpnOptions openvpn;
    openvpn.runtimeDirectory = runtime.filePath(QStringLiteral("openvpn"));
    QString error;
    const auto driver = makeTunnelDriver(name, SimulatedOptions(), openvpn, &error);
    QCOMPARE(driver != nullptr, complaint.isEmpty());
    QVERIFY2(error.contains(complaint), qPrintable(error));
    if (driver)
        QCOMPARE(driver->status(), TunnelStatus::Disconnected);
}

void TestHostPieces::durationValues_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QStringList>("hourMinuteSecond");
    QTest::newRow("one second") << qint64(1) << QStringList{"0", "0", "1"};
    QTest::newRow("an hour and a bit") << qint64(3725) << QStringList{"1", "2", "5"};
    QTest::newRow("past a day") << qint64(90061) << QStringList{"25", "1", "1"};
}

void TestHostPieces::durationValues() {
    QFETCH(qint64, seconds);
    QFETCH(QStringList, hourMinuteSecond);
    const channel::OrderedMap event = hostEvents::duration(seconds);
    QCOMPARE(event.value("type").toString(), QStringLiteral("duration"));
    QCOMPARE((QStringList{event.value("hour").toString(), event.value("minute").toString(),
                          event.value("second").toString()}),
             hourMinuteSecond);
}

QTEST_GUILESS_MAIN(TestHostPieces)
#include "tst_hostPieces.moc"
