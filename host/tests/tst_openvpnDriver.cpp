// The openvpn driver without a tunnel: what it refuses before running anything, and the
// clean-up of what a crashed host left in its runtime directory.

#include "drivers/openvpnDriver.h"
#include "drivers/openvpnRuntime.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestOpenvpnDriver : public QObject {
    Q_OBJECT
private slots:
    void refusesBeforeRunning_data();
    void refusesBeforeRunning();
    void stopKillsWhatIgnoresSigterm();
    void managementErrorIsSummarised();
    void prepareMakesAPrivateDirectory();
    void prepareStopsWhatAPreviousRunLeft();
    void prepareLeavesOtherProcessesAlone();
};

namespace {

const QString kProfile = QStringLiteral("client\ndev tun\nauth-user-pass\n<ca>\n-----BEGIN "
                                        "CERTIFICATE-----\nMIIBfake\n-----END CERTIFICATE-----\n</ca>\n");

OpenvpnOptions optionsIn(const QTemporaryDir &dir) {
    OpenvpnOptions options;
    options.runtimeDirectory = dir.filePath(QStringLiteral("openvpn"));
    options.device = QStringLiteral("ogtest0");
    options.stopTimeoutMs = 2000;
    return options;
}

QStringList linesOf(const QSignalSpy &logs) {
    QStringList lines;
    for (const QList<QVariant> &log : logs)
        lines << log.at(0).toString();
    return lines;
}

// An executable shell script for a stand-in openvpn.
// Each failed() a driver emits, with the status it had then.
struct FailureRecorder {
    struct Seen {
        DriverFailure failure;
        QString message;
        TunnelStatus statusThen;
    };
    explicit FailureRecorder(TunnelDriver &driver) {
        QObject::connect(&driver, &TunnelDriver::failed, &driver,
                         [this, &driver](DriverFailure failure, const QString &message) {
                             seen.append({failure, message, driver.status()});
                         });
    }
    QList<Seen> seen;
};

bool writeScript(const QString &path, const QByteArray &body) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\n" + body) < 0)
        return false;
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
}

} // namespace

void TestOpenvpnDriver::refusesBeforeRunning_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("complaint");
    QTest::addColumn<DriverFailure>("failure");
    QTest::newRow("denied directive") << "10.0.0.1"
                                      << "pw" << kProfile + "up /bin/true\n"
                                      << ""
                                      << "\"up\"" << DriverFailure::ProfileRefused;
    QTest::newRow("server is not a host name") << "-x --up /bin/sh"
                                               << "pw" << kProfile << ""
                                               << "not a host name" << DriverFailure::ProfileRefused;
    QTest::newRow("password with a line break") << "10.0.0.1"
                                                << "pw\nsignal SIGTERM" << kProfile << ""
                                                << "line break" << DriverFailure::ProfileRefused;
    QTest::newRow("password longer than 255 bytes")
        << "10.0.0.1" << QString(256, u'p') << kProfile << ""
        << "the password is longer than 255 bytes" << DriverFailure::ProfileRefused;
    QTest::newRow("no openvpn program") << "10.0.0.1"
                                        << "pw" << kProfile << "/nonexistent/openvpn"
                                        << "cannot start" << DriverFailure::ServerUnreachable;
}

void TestOpenvpnDriver::refusesBeforeRunning() {
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, profile);
    QFETCH(QString, program);
    QFETCH(QString, complaint);
    QFETCH(DriverFailure, failure);
    QTemporaryDir dir;
    OpenvpnOptions options = optionsIn(dir);
    if (!program.isEmpty())
        options.program = program;
    OpenvpnDriver driver(options);
    QString error;
    QVERIFY2(driver.prepare(&error), qPrintable(error));
    QSignalSpy statuses(&driver, &TunnelDriver::statusChanged);
    QSignalSpy logs(&driver, &TunnelDriver::logLine);
    const FailureRecorder failures(driver);

    driver.start({server, QStringLiteral("acmebob"), password, profile});
    QTRY_COMPARE(driver.status(), TunnelStatus::Disconnected);
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.at(0).at(0).value<TunnelStatus>(), TunnelStatus::Connecting);
    QCOMPARE(statuses.at(1).at(0).value<TunnelStatus>(), TunnelStatus::Disconnected);
    const QStringList lines = linesOf(logs);
    QVERIFY2(!lines.filter(complaint).isEmpty(), qPrintable(lines.join(u'\n')));
    QVERIFY(lines.filter(password).isEmpty());
    QCOMPARE(failures.seen.size(), 1);
    QCOMPARE(failures.seen.constFirst().failure, failure);
    QVERIFY2(failures.seen.constFirst().message.contains(complaint),
             qPrintable(failures.seen.constFirst().message));
    QVERIFY(!failures.seen.constFirst().message.contains(password));
    QCOMPARE(failures.seen.constFirst().statusThen, TunnelStatus::Connecting); // before the Disconnected
    QCOMPARE(QDir(options.runtimeDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// A stand-in for an openvpn that hangs: it ignores SIGTERM and never opens its socket.
void TestOpenvpnDriver::stopKillsWhatIgnoresSigterm() {
    QTemporaryDir dir;
    OpenvpnOptions options = optionsIn(dir);
    options.program = dir.filePath(QStringLiteral("stubborn"));
    options.stopTimeoutMs = 300;
    QVERIFY(writeScript(options.program, "trap '' TERM\n: > \"$0.ready\"\nwhile :; do sleep 0.05; done\n"));
    OpenvpnDriver driver(options);
    QString error;
    QVERIFY2(driver.prepare(&error), qPrintable(error));
    QSignalSpy logs(&driver, &TunnelDriver::logLine);
    const FailureRecorder failures(driver);

    driver.start({QStringLiteral("10.0.0.1"), QStringLiteral("acmebob"), QStringLiteral("pw"), kProfile});
    QTRY_VERIFY(QFile::exists(options.program + QStringLiteral(".ready"))); // SIGTERM is ignored from here on
    driver.stop();
    QCOMPARE(driver.status(), TunnelStatus::Disconnecting);
    QTRY_COMPARE_WITH_TIMEOUT(driver.status(), TunnelStatus::Disconnected, 3000);
    const QStringList lines = linesOf(logs);
    QVERIFY2(!lines.filter(QStringLiteral("killing it")).isEmpty(), qPrintable(lines.join(u'\n')));
    QVERIFY(failures.seen.isEmpty()); // asked for, even though openvpn had to be killed
    QCOMPARE(QDir(options.runtimeDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// OpenVPN's ERROR answer may echo the command it refuses, a password included: the driver
// passes on only that a command was refused. The management socket here is the test's own,
// beside a stand-in openvpn that just waits.
void TestOpenvpnDriver::managementErrorIsSummarised() {
    QTemporaryDir dir;
    OpenvpnOptions options = optionsIn(dir);
    options.program = dir.filePath(QStringLiteral("waiting"));
    QVERIFY(writeScript(options.program, "while :; do sleep 0.05; done\n"));
    OpenvpnDriver driver(options);
    QString error;
    QVERIFY2(driver.prepare(&error), qPrintable(error));
    QSignalSpy logs(&driver, &TunnelDriver::logLine);

    driver.start({QStringLiteral("10.0.0.1"), QStringLiteral("acmebob"), QStringLiteral("pw"), kProfile});
    QLocalServer management;
    QVERIFY(management.listen(QDir(options.runtimeDirectory).filePath(openvpnRuntime::kManagementSocket)));
    QTRY_VERIFY(management.hasPendingConnections());
    QLocalSocket *connection = management.nextPendingConnection();
    connection->write("ERROR: password 'Zq7-echoed-secret' is too long\n");
    connection->flush();
    QTRY_VERIFY(!linesOf(logs).filter(QStringLiteral("openvpn management:")).isEmpty());
    const QStringList lines = linesOf(logs);
    QVERIFY2(lines.contains(QStringLiteral("openvpn management: a command was refused")),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.filter(QStringLiteral("Zq7-echoed-secret")).isEmpty(), qPrintable(lines.join(u'\n')));

    driver.stop();
    QTRY_COMPARE_WITH_TIMEOUT(driver.status(), TunnelStatus::Disconnected, 5000);
}

void TestOpenvpnDriver::prepareMakesAPrivateDirectory() {
    QTemporaryDir dir;
    const OpenvpnOptions options = optionsIn(dir);
    QVERIFY(QDir().mkpath(options.runtimeDirectory));
    QVERIFY(QFile::setPermissions(options.runtimeDirectory, QFile::Permissions(0x7777)));
    OpenvpnDriver driver(options);
    QString error;
    QVERIFY2(driver.prepare(&error), qPrintable(error));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(options.runtimeDirectory).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));

    // A symbolic link in its place is not followed.
    QTemporaryDir other;
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(other.path(), link));
    OpenvpnOptions linked = options;
    linked.runtimeDirectory = link;
    OpenvpnDriver refused(linked);
    QVERIFY(!refused.prepare(&error));
    QVERIFY2(error.contains("not a directory"), qPrintable(error));
}

// A stand-in for an orphaned openvpn: its command line names the directory's config.
void TestOpenvpnDriver::prepareStopsWhatAPreviousRunLeft() {
    QTemporaryDir dir;
    const OpenvpnOptions options = optionsIn(dir);
    QString error;
    QVERIFY(openvpnRuntime::prepareDirectory(options.runtimeDirectory, &error));
    const QString config = QDir(options.runtimeDirectory).filePath(openvpnRuntime::kConfigFile);
    QVERIFY(openvpnRuntime::writePrivateFile(config, "client\n", &error));
    QProcess orphan;
    orphan.start(QStringLiteral("tail"), {QStringLiteral("-f"), config});
    QVERIFY(orphan.waitForStarted());
    QVERIFY(
        openvpnRuntime::writePrivateFile(QDir(options.runtimeDirectory).filePath(openvpnRuntime::kPidFile),
                                         QByteArray::number(orphan.processId()), &error));

    OpenvpnDriver driver(options);
    QVERIFY2(driver.prepare(&error), qPrintable(error));
    QVERIFY(orphan.waitForFinished(3000));
    QCOMPARE(QDir(options.runtimeDirectory).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

// A PID file naming a process that is not this directory's openvpn (a reused PID).
void TestOpenvpnDriver::prepareLeavesOtherProcessesAlone() {
    QTemporaryDir dir;
    const OpenvpnOptions options = optionsIn(dir);
    QString error;
    QVERIFY(openvpnRuntime::prepareDirectory(options.runtimeDirectory, &error));
    // The bystander says which came first: a SIGTERM, or the line written to it after prepare()
    // returned. prepare() signals before it returns, so a signal sent would be pending by then.
    constexpr int kBystanderLimitMs = 10000;
    QProcess bystander;
    bystander.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("trap 'echo terminated; exit' TERM; echo ready; read line; echo \"read $line\"")});
    QVERIFY(bystander.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return bystander.canReadLine(); }, kBystanderLimitMs));
    QCOMPARE(bystander.readLine(), QByteArray("ready\n"));
    QVERIFY(
        openvpnRuntime::writePrivateFile(QDir(options.runtimeDirectory).filePath(openvpnRuntime::kPidFile),
                                         QByteArray::number(bystander.processId()), &error));

    OpenvpnDriver driver(options);
    QVERIFY2(driver.prepare(&error), qPrintable(error));
    bystander.write("after prepare\n");
    if (!bystander.waitForFinished(kBystanderLimitMs))
        bystander.kill();
    QCOMPARE(bystander.readAll(), QByteArray("read after prepare\n"));
}

QTEST_GUILESS_MAIN(TestOpenvpnDriver)
#include "tst_openvpnDriver.moc"
