// The client's automation socket itself: a first start lands on the login screen, the socket is
// private and never replaces a file, and the reader refuses malformed commands without harm.

#include "e2eStack.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>

// One stack serves all the tests, which Qt Test runs in the order declared. None of them signs in:
// the first test and every row of the bad commands expect the client to be on the login screen.
class TestE2eDriver : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstStartShowsTheLoginScreen();
    void socketIsPrivate();
    void badCommandsAreRefused_data();
    void badCommandsAreRefused();
    void overlongLineClosesTheConnection();
    void existingSocketPathIsRefused();
    void cleanupTestCase() { m_stack.reset(); }

private:
    std::unique_ptr<E2eStack> m_stack;
};

void TestE2eDriver::initTestCase() {
    // A failed check here makes Qt Test skip the tests, so they can use m_stack without checking
    // it.
    m_stack = std::make_unique<E2eStack>();
    QVERIFY(m_stack->ok());
    QVERIFY(m_stack->startBackend());
    QVERIFY(m_stack->startHost({"--driver", "simulated"}));
    QVERIFY(m_stack->startClient());
}

void TestE2eDriver::firstStartShowsTheLoginScreen() {
    DriverClient &driver = m_stack->driver();
    // The start limit applies because the client may still be loading when initTestCase returns.
    QVERIFY(driver.waitForRoute(QStringLiteral("/login"), E2eLimits::kStartLimitMs));
    QVERIFY(driver.visible(QStringLiteral("loginButton")));
    QCOMPARE(driver.text(QStringLiteral("loginButton")), QStringLiteral("登录"));
    QCOMPARE(driver.text(QStringLiteral("usernameInputField")), QString());
    // A missing geometry reads as width 0, so the check below fails for it as well as for an item
    // without size.
    const QJsonObject geometry =
        driver.find(QStringLiteral("loginButton")).value(QStringLiteral("geometry")).toObject();
    QVERIFY(geometry.value(QStringLiteral("width")).toDouble() > 0);

    const QString image = m_stack->path(QStringLiteral("login.png"));
    QVERIFY(driver.grab(image));
    QFile png(image);
    QVERIFY(png.open(QIODevice::ReadOnly));
    // Comparing the eight-byte PNG signature rejects an empty file or another image format; the
    // picture itself is not examined.
    QVERIFY(png.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
}

void TestE2eDriver::socketIsPrivate() {
    const QFileInfo socket(m_stack->path(QStringLiteral("client/run/driver-1.sock")));
    QVERIFY(socket.exists());
    // Only the group and other read and write bits are kept: mode 0700 leaves nothing, while 0755
    // would leave the two read bits and fail.
    QCOMPARE(socket.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void TestE2eDriver::badCommandsAreRefused_data() {
    // The rows go from text that does not parse, through wrong shapes and arguments, to a
    // well-formed command whose item does not exist. They carry no newline, as the test adds it.
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("not JSON") << QByteArray("click loginButton");
    QTest::newRow("a list") << QByteArray(R"(["find"])");
    QTest::newRow("unknown command") << QByteArray(R"({"cmd":"eval","name":"x"})");
    QTest::newRow("extra member") << QByteArray(R"({"cmd":"click","name":"loginButton","x":1})");
    QTest::newRow("missing name") << QByteArray(R"({"cmd":"click"})");
    QTest::newRow("name not text") << QByteArray(R"({"cmd":"find","name":7})");
    QTest::newRow("props not a list") << QByteArray(R"({"cmd":"find","name":"a","props":"b"})");
    QTest::newRow("relative image path") << QByteArray(R"({"cmd":"grab","path":"x.png"})");
    QTest::newRow("unknown key") << QByteArray(R"({"cmd":"key","name":"usernameInputField","key":"F13"})");
    QTest::newRow("unknown action") << QByteArray(R"({"cmd":"action","name":"loginButton","action":"eat"})");
    QTest::newRow("no such item") << QByteArray(R"({"cmd":"click","name":"noSuchItem"})");
}

void TestE2eDriver::badCommandsAreRefused() {
    QFETCH(QByteArray, line);
    QLocalSocket socket;
    socket.connectToServer(m_stack->path(QStringLiteral("client/run/driver-1.sock")));
    QVERIFY(socket.waitForConnected(E2eLimits::kAnswerLimitMs));
    // Both lines leave in one write, so the valid command already waits behind the bad one: the
    // reader has to drop exactly one line and carry on with the next.
    socket.write(line + "\n" + R"({"cmd":"route"})" + "\n");
    auto answer = [&] {
        // Buffered lines are checked first: both answers can arrive together, and waiting for more
        // data would then use up the whole limit. After a timeout the line does not parse, and the
        // empty object fails the caller's checks.
        while (!socket.canReadLine() && socket.waitForReadyRead(E2eLimits::kAnswerLimitMs)) {
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    };
    const QJsonObject refusal = answer();
    // The default of true makes an answer without "ok" fail instead of passing as a refusal.
    QCOMPARE(refusal.value(QStringLiteral("ok")).toBool(true), false);
    QVERIFY(!refusal.value(QStringLiteral("error")).toString().isEmpty());
    // The connection goes on serving.
    QCOMPARE(answer().value(QStringLiteral("route")).toString(), QStringLiteral("/login"));
}

void TestE2eDriver::overlongLineClosesTheConnection() {
    QLocalSocket socket;
    socket.connectToServer(m_stack->path(QStringLiteral("client/run/driver-1.sock")));
    QVERIFY(socket.waitForConnected(E2eLimits::kAnswerLimitMs));
    // 71680 bytes without a newline: the reader never sees the end of a command, so it has to give
    // up on length alone.
    socket.write(QByteArray(70 * 1024, 'a'));
    QVERIFY(DriverClient::waitUntil([&] {
        // This wait also drives the socket's own I/O, through which the peer's close shows up in
        // state().
        socket.waitForReadyRead(100);
        return socket.state() != QLocalSocket::ConnectedState;
    }));
    // What arrived before the close can still be read from the socket's buffer.
    QVERIFY(socket.readAll().contains("line too long"));
}

void TestE2eDriver::existingSocketPathIsRefused() {
    QFile squatter(m_stack->path(QStringLiteral("taken.sock")));
    // Opening for writing creates the empty regular file that takes up the socket path.
    QVERIFY(squatter.open(QIODevice::WriteOnly));
    squatter.close();
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORBISGATE_AUTOMATION_SOCKET"), squatter.fileName());
    environment.insert(QStringLiteral("HOME"), m_stack->clientHome());
    // A runtime folder of its own: in the road's, the client running there would take this start
    // for a second one and bring its own window forward instead.
    const QString runtime = m_stack->path(QStringLiteral("squatter-run"));
    QVERIFY(QDir().mkpath(runtime));
    // mkpath leaves the mode to the umask; a runtime folder is meant to be open to its owner only,
    // mode 0700.
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral(ORBISGATE_CLIENT_BIN), QStringList());
    // A client that started in spite of the taken path would keep running and fail here at the
    // limit.
    QVERIFY(client.waitForFinished(E2eLimits::kStartLimitMs));
    QCOMPARE(client.exitCode(), 1);
    QVERIFY(client.readAllStandardError().contains("exists already"));
    // isFile() is false for a socket and for a missing path, so both replacing and deleting the
    // file would be caught.
    QVERIFY(QFileInfo(squatter.fileName()).isFile()); // left as it was
}

// The test process needs no display of its own, as the windows belong to the client process.
QTEST_GUILESS_MAIN(TestE2eDriver)
#include "tst_e2eDriver.moc"
