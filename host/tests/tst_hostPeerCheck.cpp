// Who may connect: a peer running as another user is closed at once and logged, even when
// the socket file itself lets it in; a member of the allowed group is served. Whose tunnel it
// is: two members of the group, each its own user, and root.

#include "hostTestFixture.h"
#include "requiredComponent.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the probe as nobody with these extra setpriv options; its exit code and output.
std::pair<int, QString> probeAsNobody(const QString &socketPath, const QStringList &groupOptions) {
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("setpriv"),
                QStringList{"--reuid=nobody", "--regid=nogroup"} + groupOptions +
                    QStringList{"--", QStringLiteral(ORBISGATE_PROBE_PATH), socketPath});
    if (!probe.waitForFinished(10000)) {
        probe.kill();
        probe.waitForFinished();
        return {-1, QStringLiteral("probe timed out")};
    }
    return {probe.exitCode(), QString::fromLocal8Bit(probe.readAll())};
}

void openUp(const QString &path, mode_t mode) {
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

int run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (process.exitCode() != 0)
        qWarning("%s: %s", qPrintable(program), process.readAll().constData());
    return process.exitCode();
}

// The probe in script mode as another user, driven a command at a time.
class ScriptedPeer {
public:
    ScriptedPeer(uid_t uid, gid_t gid, const QString &socketPath) {
        m_process.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                         QStringLiteral("--groups=%1").arg(gid), "--", QStringLiteral(ORBISGATE_PROBE_PATH),
                         socketPath, "--script"});
    }
    ~ScriptedPeer() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Sends one command; its answer lines, up to a "reply ..." line or "end"/"timeout".
    QStringList ask(const QString &command) {
        m_process.write(command.toUtf8() + '\n');
        QStringList lines;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                lines << line;
                if (line.startsWith("reply ") || line == "end" || line == "timeout")
                    return lines;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
            m_process.waitForReadyRead(200);
        }
        lines << QStringLiteral("no answer: ") + QString::fromUtf8(m_process.readAllStandardError());
        return lines;
    }
    QString reply(const QString &command) { return ask(command).constLast(); }
    // Listens and reads up to the first status, "disconnected"; "end" when all of that went well.
    QString listen() {
        const QString listened = reply("listen");
        return listened == QLatin1String("reply ok") ? reply("events-until status disconnected") : listened;
    }

private:
    QProcess m_process;
};

} // namespace

class TestHostPeerCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void otherUserIsRefused();
    void allowedGroupMemberIsServed();
    void tunnelBelongsToWhoOpenedIt();
    void failureReachesOnlyTheOwner();
    void challengeReachesOnlyTheOwner();
    void cleanupTestCase();

private:
    // Throw-away accounts in a throw-away group, removed at the end.
    QString m_group = QStringLiteral("ogpeers%1").arg(::getpid());
    QStringList m_users{QStringLiteral("ogpeera%1").arg(::getpid()),
                        QStringLiteral("ogpeerb%1").arg(::getpid())};
};

void TestHostPeerCheck::initTestCase() {
    ORBISGATE_REQUIRE_COMPONENT(TestSupport::otherUserUnavailable());
    for (const char *tool : {"useradd", "groupadd", "userdel", "groupdel"})
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    QCOMPARE(run("groupadd", {m_group}), 0);
    for (const QString &user : std::as_const(m_users))
        QCOMPARE(run("useradd", {"--no-create-home", "--no-user-group", "--gid", m_group, "--shell",
                                 "/usr/sbin/nologin", user}),
                 0);
}

void TestHostPeerCheck::cleanupTestCase() {
    for (const QString &user : std::as_const(m_users))
        run("userdel", {user});
    run("groupdel", {m_group});
}

void TestHostPeerCheck::otherUserIsRefused() {
    HostFixture fixture;
    VpnHostProcess &host = fixture.startHost();
    // Open the path wide on purpose: the credential check must hold on its own.
    openUp(fixture.directory(), 0755);
    openUp(QFileInfo(fixture.socketPath()).path(), 0755);
    openUp(fixture.socketPath(), 0666);

    const auto [exitCode, output] = probeAsNobody(fixture.socketPath(), {"--clear-groups"});
    QCOMPARE(exitCode, 1);
    QVERIFY2(output.contains("closed"), qPrintable(output));
    QTRY_VERIFY_WITH_TIMEOUT(host.log().contains("refused a connection from uid 65534"),
                             kSimulatedStatusLimitMs);

    QCOMPARE(vpnStatus(*fixture.client()), QStringLiteral("disconnected"));
}

void TestHostPeerCheck::allowedGroupMemberIsServed() {
    QVERIFY2(getgrnam("users"), "no group named users on this machine");
    HostFixture fixture;
    VpnHostProcess &host = fixture.startHost({"--allow-group", "users"});
    openUp(fixture.directory(), 0755);

    const auto [exitCode, output] = probeAsNobody(fixture.socketPath(), {"--groups=users"});
    QCOMPARE(exitCode, 0);
    QVERIFY2(output.contains("status disconnected"), qPrintable(output + host.log()));
}

// Member A's tunnel: B sees its states but not its log, and can neither take it down nor
// replace it; root can. Each peer's events come in order, so the log lines B would have had
// are all before the final status event it reads.
void TestHostPeerCheck::tunnelBelongsToWhoOpenedIt() {
    const passwd *a = getpwnam(qPrintable(m_users[0]));
    QVERIFY(a);
    const uid_t uidA = a->pw_uid;
    const passwd *b = getpwnam(qPrintable(m_users[1]));
    QVERIFY(b);
    const uid_t uidB = b->pw_uid;
    const gid_t gid = b->pw_gid;

    HostFixture fixture;
    VpnHostProcess &host = fixture.startHost({"--allow-group", m_group, "--sim-log-rate", "20"});
    openUp(fixture.directory(), 0755);
    ScriptedPeer owner(uidA, gid, fixture.socketPath());
    ScriptedPeer other(uidB, gid, fixture.socketPath());
    for (ScriptedPeer *peer : {&owner, &other}) {
        QCOMPARE(peer->reply("listen"), QStringLiteral("reply ok"));
        QCOMPARE(peer->reply("events-until status disconnected"), QStringLiteral("end"));
    }

    QCOMPARE(owner.reply("connect vpn1.example"), QStringLiteral("reply ok"));
    const QStringList ownerUp = owner.ask("events-until status connected");
    QVERIFY2(!ownerUp.filter(QRegularExpression("^event log simulated tunnel: connecting")).isEmpty(),
             qPrintable(ownerUp.join(u'\n')));
    const QStringList otherUp = other.ask("events-until status connected");
    QVERIFY2(otherUp.contains("event status connecting") && otherUp.constLast() == "end",
             qPrintable(otherUp.join(u'\n')));

    const QString notOwner = QStringLiteral("reply error NOT_OWNER the tunnel was started by another user");
    QCOMPARE(other.reply("disconnect"), notOwner);
    QCOMPARE(other.reply("connect vpn2.example"), notOwner);
    QTRY_VERIFY_WITH_TIMEOUT(
        host.log().contains(
            QStringLiteral("uid %1 may not take down the tunnel of uid %2").arg(uidB).arg(uidA)),
        kSimulatedStatusLimitMs);
    auto root = fixture.client();
    QCOMPARE(vpnStatus(*root), QStringLiteral("connected"));
    // The owner hears the tunnel's own log lines go on, and may not connect twice.
    QCOMPARE(owner.ask("events-until log simulated tunnel: event 3").constLast(), QStringLiteral("end"));
    QVERIFY(owner.reply("connect vpn1.example").startsWith("reply error BUSY"));

    QVERIFY(succeeded(root->callMethod("disconnect")));
    const QStringList ownerDown = owner.ask("events-until status disconnected");
    QVERIFY2(ownerDown.contains("event log simulated tunnel: disconnected from vpn1.example"),
             qPrintable(ownerDown.join(u'\n')));
    const QStringList otherDown = other.ask("events-until status disconnected");
    QVERIFY2(otherDown.contains("event status disconnecting") && otherDown.constLast() == "end",
             qPrintable(otherDown.join(u'\n')));
    QVERIFY2((otherUp + otherDown).filter(QRegularExpression("^event log ")).isEmpty(),
             qPrintable((otherUp + otherDown).join(u'\n')));

    // Once it is down, the tunnel is nobody's: B may start one of its own.
    QCOMPARE(other.reply("connect vpn2.example"), QStringLiteral("reply ok"));
    QVERIFY2(other.ask("events-until status connected")
                 .contains("event log simulated tunnel: connected to vpn2.example"),
             "the new owner hears its tunnel's log");
    QCOMPARE(owner.reply("disconnect"), notOwner);
    QCOMPARE(other.reply("disconnect"), QStringLiteral("reply ok"));
}

// A's connect fails: A hears why, right before the status; B sees only the statuses; root,
// which may act on any tunnel, hears it too.
void TestHostPeerCheck::failureReachesOnlyTheOwner() {
    const passwd *a = getpwnam(qPrintable(m_users[0]));
    QVERIFY(a);
    const uid_t uidA = a->pw_uid; // the next getpwnam overwrites *a
    const passwd *b = getpwnam(qPrintable(m_users[1]));
    QVERIFY(b);

    HostFixture fixture;
    fixture.startHost({"--allow-group", m_group, "--sim-refuse-server", "vpn1.example"});
    openUp(fixture.directory(), 0755);
    ScriptedPeer owner(uidA, b->pw_gid, fixture.socketPath());
    ScriptedPeer other(b->pw_uid, b->pw_gid, fixture.socketPath());
    for (ScriptedPeer *peer : {&owner, &other}) {
        QCOMPARE(peer->reply("listen"), QStringLiteral("reply ok"));
        QCOMPARE(peer->reply("events-until status disconnected"), QStringLiteral("end"));
    }
    auto root = fixture.listeningClient();
    QVERIFY2(root, "no listening root client");

    QCOMPARE(owner.reply("connect vpn1.example"), QStringLiteral("reply ok"));
    const QStringList ownerDown = owner.ask("events-until status disconnected");
    QVERIFY2(ownerDown.size() >= 3 &&
                 ownerDown.at(ownerDown.size() - 3).startsWith("event failure SERVER_UNREACHABLE ") &&
                 ownerDown.at(ownerDown.size() - 2) == "event status disconnected",
             qPrintable(ownerDown.join(u'\n')));
    const QStringList otherDown = other.ask("events-until status disconnected");
    QVERIFY2(otherDown.constLast() == "end" && otherDown.filter("event failure").isEmpty(),
             qPrintable(otherDown.join(u'\n')));
    const AwaitedEvents rootDown = eventsUntilStatus(*root, "disconnected");
    QVERIFY2(rootDown.arrived(), rootDown.failure());
    const QString problem = failureProblem(rootDown.events, channel::names::kServerUnreachable.toString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// A's connect wants a one-time code: only A is asked, and only A (or root) may answer it; B sees
// the statuses and gets NOT_OWNER for an answer.
void TestHostPeerCheck::challengeReachesOnlyTheOwner() {
    const passwd *entry = getpwnam(qPrintable(m_users[0]));
    QVERIFY(entry);
    const std::pair ownerIds{entry->pw_uid, entry->pw_gid}; // the next getpwnam overwrites *entry
    QVERIFY((entry = getpwnam(qPrintable(m_users[1]))));
    const std::pair otherIds{entry->pw_uid, entry->pw_gid};

    HostFixture fixture;
    fixture.startHost({"--allow-group", m_group, "--sim-challenge-code", "246810"});
    openUp(fixture.directory(), 0755);
    ScriptedPeer owner(ownerIds.first, ownerIds.second, fixture.socketPath());
    ScriptedPeer other(otherIds.first, otherIds.second, fixture.socketPath());
    QCOMPARE(owner.listen(), QStringLiteral("end"));
    QCOMPARE(other.listen(), QStringLiteral("end"));

    QCOMPARE(owner.reply("connect vpn1.example challenged"), QStringLiteral("reply ok"));
    QCOMPARE(owner.reply("events-until challenge"), QStringLiteral("end"));
    const QStringList otherAsked = other.ask("events-until status connecting");
    QCOMPARE(other.reply("answer 246810"),
             QStringLiteral("reply error NOT_OWNER the tunnel was started by another user"));
    QCOMPARE(owner.reply("answer 246810"), QStringLiteral("reply ok"));
    QCOMPARE(owner.reply("events-until status connected"), QStringLiteral("end"));
    const QStringList otherUp = other.ask("events-until status connected");
    QCOMPARE(otherUp.constLast(), QStringLiteral("end"));
    QVERIFY2((otherAsked + otherUp).filter(QRegularExpression("^event challenge")).isEmpty(),
             qPrintable((otherAsked + otherUp).join(u'\n')));
    QCOMPARE(owner.reply("disconnect"), QStringLiteral("reply ok"));
}

QTEST_GUILESS_MAIN(TestHostPeerCheck)
#include "tst_hostPeerCheck.moc"
