// One client per user, between real processes: the test's own executable plays the later start
// (or a crashed client, or another user) in a child process, in a runtime folder of its own.
#include "components/singleInstance.h"
#include "testSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace TestSupport;

namespace {

constexpr char kChildVariable[] = "ORBISGATE_INSTANCE_CHILD";
// The socket the stranger's child knocks at.
constexpr char kSocketVariable[] = "ORBISGATE_INSTANCE_SOCKET";
// The user a stranger's child runs as.
constexpr uid_t kNobody = 65534;

// What a child does, by the value of kChildVariable: "claim" ends with its role's number; "hold"
// claims, says so and runs until it is killed; "stranger" becomes another user and asks the
// socket to come forward itself, ending with 0 when it was answered.
int runChild(const QByteArray &part, int argc, char **argv) {
    const int waitLimitMs = int(std::chrono::milliseconds(kWaitLimit).count());
    if (part == "stranger") {
        const QString socketPath = qEnvironmentVariable(kSocketVariable);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            return 3;
        }
        QCoreApplication app(argc, argv);
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(waitLimitMs)) {
            return 2;
        }
        socket.write("forward\n");
        while (socket.waitForReadyRead(waitLimitMs)) {
            if (socket.readAll().contains("ok")) {
                return 0;
            }
        }
        return 1;
    }
    QCoreApplication app(argc, argv);
    SingleInstance instance;
    const SingleInstance::Role role = instance.claim();
    if (part == "hold") {
        std::printf("%d\n", int(role));
        std::fflush(stdout);
        return QCoreApplication::exec();
    }
    return int(role);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> runtime;
    QString socketPath; // found while the runtime folder is private

    // The child's process, started with its part in this test's runtime folder.
    void startChild(QProcess &child, const QString &part) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildVariable), part);
        environment.insert(QLatin1String(kSocketVariable), socketPath);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
    }

    // Runs the child to its end while this process answers on the socket; its exit code.
    int childResult(const QString &part) {
        QProcess child;
        startChild(child, part);
        if (!child.waitForStarted() || !waitUntil([&] { return child.state() == QProcess::NotRunning; }) ||
            child.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return child.exitCode();
    }

private slots:
    void init() {
        runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime->isValid());
        QVERIFY(
            QFile::setPermissions(runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
        QCOMPARE(SingleInstance::folder(), runtime->path());
        socketPath = SingleInstance::socketPath();
    }
    void cleanup() { runtime.reset(); }

    // The first claim is the client; a later start asks it to come forward and is told to end.
    void laterStartAsksTheFirstForward() {
        SingleInstance first;
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        QCOMPARE(childResult(QStringLiteral("claim")), int(SingleInstance::Role::Second));
        QCOMPARE(forward.count(), 1);
        QCOMPARE(childResult(QStringLiteral("claim")), int(SingleInstance::Role::Second));
        QCOMPARE(forward.count(), 2);
    }

    // A client killed outright leaves its lock and its socket file; the next start takes both
    // over and answers later starts itself.
    void crashedClientsLeftoversAreTakenOver() {
        QProcess crashed;
        startChild(crashed, QStringLiteral("hold"));
        QVERIFY(crashed.waitForStarted());
        QVERIFY(waitUntil([&] { return crashed.canReadLine(); }));
        QCOMPARE(crashed.readLine().trimmed().toInt(), int(SingleInstance::Role::First));
        crashed.kill(); // SIGKILL to the child's own PID: no clean-up runs
        QVERIFY(crashed.waitForFinished());
        QVERIFY(QFile::exists(socketPath));

        SingleInstance next;
        QCOMPARE(next.claim(), SingleInstance::Role::First);
        QSignalSpy forward(&next, &SingleInstance::forwardRequested);
        QCOMPARE(childResult(QStringLiteral("claim")), int(SingleInstance::Role::Second));
        QCOMPARE(forward.count(), 1);
    }

    // Should the folder and the socket ever be open to others, another user's request is still
    // refused: the peer's uid is checked.
    void anotherUserIsNotAnswered() {
        QVERIFY2(::getuid() == 0, "the test becomes another user in a child: it runs as root");
        SingleInstance first;
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        QSignalSpy forward(&first, &SingleInstance::forwardRequested);
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                              QFile::WriteOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(socketPath, everyone));
        QVERIFY(QFile::setPermissions(runtime->path(), everyone));
        QTest::ignoreMessage(QtWarningMsg, "single instance: refused a connection from another user");
        QCOMPARE(childResult(QStringLiteral("stranger")), 1);
        QCOMPARE(forward.count(), 0);
    }
};

int main(int argc, char **argv) {
    const QByteArray part = qgetenv(kChildVariable);
    if (!part.isEmpty()) {
        return runChild(part, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleInstance.moc"
