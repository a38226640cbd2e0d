// What the host makes of its socket on disk, and when it refuses to start.

#include "hostTestFixture.h"
#include "requiredComponent.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the permission bits together with setuid, setgid and sticky; the mask drops the file type,
// so a socket's 0140600 becomes 0600. A path that cannot be read gives 0, which matches none of
// the modes expected here.
mode_t modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// info starts zeroed, so a path that cannot be read gives group 0.
gid_t groupOf(const QString &path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_gid;
}

// The effective group is compared on its own because getgroups() need not list it among the
// supplementary groups.
bool memberOf(gid_t group) {
    if (getegid() == group)
        return true;
    // With size 0 getgroups() only returns the count; a failure's -1 becomes 0 rather than a huge
    // vector size.
    std::vector<gid_t> groups(std::max(getgroups(0, nullptr), 0));
    const int count = getgroups(int(groups.size()), groups.data());
    // Only the first count entries were filled in; after a failure the range is empty and the
    // answer is false.
    return std::find(groups.begin(), groups.begin() + std::max(count, 0), group) !=
           groups.begin() + std::max(count, 0);
}

} // namespace

class TestHostStartup : public QObject {
    Q_OBJECT
private slots:
    void socketOnlyForTheHostsUser();
    void socketForTheAllowedGroup();
    void refusals_data();
    void refusals();
    void secondHostOnTheSameSocketIsRefused();
    void staleSocketIsReplaced();
    void printsItsVersion();
};

void TestHostStartup::socketOnlyForTheHostsUser() {
    HostFixture fixture;
    fixture.startHost();
    QCOMPARE(modeOf(fixture.socketPath()), mode_t(0600));
    QCOMPARE(modeOf(QFileInfo(fixture.socketPath()).path()), mode_t(0700));
}

void TestHostStartup::socketForTheAllowedGroup() {
    // Null when the machine has no such group, so this has to be ruled out before gr_gid is read
    // below.
    const group *users = getgrnam("users");
    ORBISGATE_REQUIRE_COMPONENT(users ? QString() : QStringLiteral("no group named users on this machine"));
    // Only root, or a member of the group, may give the socket to it.
    ORBISGATE_REQUIRE_COMPONENT(geteuid() == 0 || memberOf(users->gr_gid)
                                    ? QString()
                                    : QStringLiteral("needs root or membership of the group users"));
    HostFixture fixture;
    VpnHostProcess &host = fixture.startHost({"--allow-group", "users"});
    QVERIFY2(host.isRunning(), qPrintable(host.log()));
    QCOMPARE(modeOf(fixture.socketPath()), mode_t(0660));
    QCOMPARE(groupOf(fixture.socketPath()), users->gr_gid);
    // Group members may pass through the directory to reach the socket, but cannot create, rename
    // or delete files in it.
    QCOMPARE(modeOf(QFileInfo(fixture.socketPath()).path()), mode_t(0750));
}

void TestHostStartup::refusals_data() {
    QTest::addColumn<QStringList>("arguments"); // SOCKET stands for the socket path
    QTest::addColumn<int>("directoryMode");     // 0: the host creates the directory
    QTest::addColumn<QString>("complaint");

    const QStringList simulated{"--socket", "SOCKET", "--driver", "simulated"};
    QTest::newRow("openvpn runtime directory not a directory")
        << QStringList{"--socket", "SOCKET", "--driver", "openvpn", "--runtime-dir", "/dev/null"} << 0
        << "not a directory of the host's user";
    QTest::newRow("directory writable by others") << simulated << 0777 << "writable by group or others";
    // 0770 shuts others out entirely, so this row shows that the group's write bit alone is enough
    // for a refusal.
    QTest::newRow("directory writable by group") << simulated << 0770 << "writable by group or others";
    QTest::newRow("unknown group") << simulated + QStringList{"--allow-group", "no-such-group-here"} << 0
                                   << "no such group";
}

void TestHostStartup::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(int, directoryMode);
    QFETCH(QString, complaint);

    HostFixture fixture;
    const QString directory = QFileInfo(fixture.socketPath()).path();
    if (directoryMode != 0) {
        QVERIFY(QDir().mkpath(directory));
        // The mode is set separately because the umask trims what mkpath creates: under 022, a
        // wanted 0777 would end up as 0755. chmod is not subject to it.
        QCOMPARE(::chmod(QFile::encodeName(directory).constData(), mode_t(directoryMode)), 0);
    }
    // The match is case-sensitive, so the option "--socket" stays as it is and only the
    // placeholder changes.
    arguments.replaceInStrings("SOCKET", fixture.socketPath());
    const auto [exitCode, output] = VpnHostProcess::runToEnd(arguments);
    QCOMPARE(exitCode, 2);
    QVERIFY2(output.contains(complaint), qPrintable(output));
    QVERIFY(!QFile::exists(fixture.socketPath()));
}

void TestHostStartup::secondHostOnTheSameSocketIsRefused() {
    HostFixture fixture;
    fixture.startHost();
    const auto [exitCode, output] =
        VpnHostProcess::runToEnd({"--socket", fixture.socketPath(), "--driver", "simulated"});
    QCOMPARE(exitCode, 2);
    QVERIFY2(output.contains("already listening"), qPrintable(output));
    // An answer on the same path shows that the refused host neither removed nor took over the
    // first one's socket.
    QCOMPARE(vpnStatus(*fixture.client()), QStringLiteral("disconnected"));
}

// A host that was killed leaves its socket file behind; the next one starts anyway.
void TestHostStartup::staleSocketIsReplaced() {
    HostFixture fixture;
    VpnHostProcess &first = fixture.startHost();
    // SIGKILL cannot be caught, so the host gets no chance to remove its socket.
    first.sendSignal(SIGKILL);
    QCOMPARE(first.stop(), -1);
    // Without the leftover file, the second start would prove nothing about replacing it.
    QVERIFY(QFile::exists(fixture.socketPath()));

    VpnHostProcess &second = fixture.startHost();
    QVERIFY2(second.isRunning(), qPrintable(second.log()));
    QCOMPARE(vpnStatus(*fixture.client()), QStringLiteral("disconnected"));
}

// --version answers before any option is checked (none is required for it) and before any file is made.
void TestHostStartup::printsItsVersion() {
    const auto [exitCode, output] = VpnHostProcess::runToEnd({"--version"});
    QCOMPARE(exitCode, 0);
    // The whole output is compared, so one extra line would fail the test. The version macro has
    // to be a string literal to join its neighbours.
    QCOMPARE(output, QStringLiteral("orbisgate-vpnhost " ORBISGATE_PROJECT_VERSION "\n"));
}

QTEST_GUILESS_MAIN(TestHostStartup)
#include "tst_hostStartup.moc"
