// Who may connect: a peer running as another user is closed at once and logged, even when
// the socket file itself lets it in; a member of the allowed group is served.

#include "hostTestFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the probe as nobody with these extra setpriv options; its exit code and output.
std::pair<int, QString> probeAsNobody(const QString &socketPath, const QStringList &groupOptions)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("setpriv"), QStringList{"--reuid=nobody", "--regid=nogroup"} + groupOptions
                                              + QStringList{"--", QStringLiteral(ORBISGATE_PROBE_PATH), socketPath});
    if (!probe.waitForFinished(10000)) {
        probe.kill();
        probe.waitForFinished();
        return {-1, QStringLiteral("probe timed out")};
    }
    return {probe.exitCode(), QString::fromLocal8Bit(probe.readAll())};
}

void openUp(const QString &path, mode_t mode)
{
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

class TestHostPeerCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void otherUserIsRefused();
    void allowedGroupMemberIsServed();
};

void TestHostPeerCheck::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root to run a peer as another user with setpriv");
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
}

void TestHostPeerCheck::otherUserIsRefused()
{
    HostFixture fixture;
    HostProcess &host = fixture.startHost();
    // Open the path wide on purpose: the credential check must hold on its own.
    openUp(fixture.directory(), 0755);
    openUp(QFileInfo(fixture.socketPath()).path(), 0755);
    openUp(fixture.socketPath(), 0666);

    const auto [exitCode, output] = probeAsNobody(fixture.socketPath(), {"--clear-groups"});
    QCOMPARE(exitCode, 1);
    QVERIFY2(output.contains("closed"), qPrintable(output));
    QTRY_VERIFY_WITH_TIMEOUT(host.log().contains("refused a connection from uid 65534"), 3000);

    QCOMPARE(fixture.client()->callMethod("getVpnStatus")->result, QVariant("disconnected"));
}

void TestHostPeerCheck::allowedGroupMemberIsServed()
{
    const group *users = getgrnam("users");
    if (!users)
        QSKIP("no group named users on this machine");
    HostFixture fixture;
    HostProcess &host = fixture.startHost({"--allow-group", "users"});
    openUp(fixture.directory(), 0755);

    const auto [exitCode, output] = probeAsNobody(fixture.socketPath(), {"--groups=users"});
    QCOMPARE(exitCode, 0);
    QVERIFY2(output.contains("status disconnected"), qPrintable(output + host.log()));
}

QTEST_GUILESS_MAIN(TestHostPeerCheck)
#include "tst_hostPeerCheck.moc"
