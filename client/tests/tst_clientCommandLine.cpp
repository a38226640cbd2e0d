// orbisgate started from a console: --version and --help answer without a window (the test
// runs it without any display platform), --hidden alone is taken (the tray tests start with it),
// anything else is refused.
#include <QProcess>
#include <QTest>

// A bound on the client answering and exiting: generous for a sanitized build sharing the machine.
constexpr int kAnswerLimitMs = 60000;

class TestClientCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};

void TestClientCommandLine::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("errContains");

    const QByteArray version = QByteArrayLiteral("Orbisgate " ORBISGATE_PROJECT_VERSION "\n");
    const QByteArray usage = QByteArrayLiteral(
        "Usage: orbisgate [--hidden | --version | --help]\n"
        "The Orbisgate VPN client. --hidden starts it in the system tray without its window.\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QByteArray();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QByteArray();
    QTest::newRow("unknown option") << QStringList{"--backend=evil.example"} << 2 << QByteArray()
                                    << QByteArray("orbisgate: unknown argument\nUsage:");
    QTest::newRow("a Qt option") << QStringList{"-platform", "offscreen"} << 2 << QByteArray()
                                 << QByteArray("orbisgate: too many arguments\n");
    QTest::newRow("version and more")
        << QStringList{"--version", "x"} << 2 << QByteArray() << QByteArray("too many arguments");
    QTest::newRow("hidden and more") << QStringList{"--hidden", "--version"} << 2 << QByteArray()
                                     << QByteArray("orbisgate: too many arguments\nUsage:");
    QTest::newRow("hidden with a value") << QStringList{"--hidden=yes"} << 2 << QByteArray()
                                         << QByteArray("orbisgate: unknown argument\nUsage:");
    QTest::newRow("hidden in capitals")
        << QStringList{"--HIDDEN"} << 2 << QByteArray() << QByteArray("orbisgate: unknown argument\nUsage:");
    QTest::newRow("hidden, one dash")
        << QStringList{"-hidden"} << 2 << QByteArray() << QByteArray("orbisgate: unknown argument\nUsage:");
}

void TestClientCommandLine::answers() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, errContains);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No platform plugin can load: a client that went on to make its window would fail instead.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORBISGATE_CLIENT_BIN), arguments);
    QVERIFY2(process.waitForFinished(kAnswerLimitMs), "the client neither answered nor exited");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(process.readAllStandardOutput(), out);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(errContains.isEmpty() ? err.isEmpty() : err.contains(errContains), err.constData());
    QVERIFY(!err.contains("evil.example"));
}

QTEST_GUILESS_MAIN(TestClientCommandLine)
#include "tst_clientCommandLine.moc"
