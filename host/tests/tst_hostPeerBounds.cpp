// Peers within bounds, over the real socket: connections past the caps are refused and the
// others served, a flood of connections against a host short of descriptors does not end
// its service, half-sent frames cost bounded memory and are closed when they stall.

#include "channelNames.h"
#include "hostTestFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <poll.h>
#include <sys/socket.h>

using channel::Envelope;

namespace {

// In the sanitized build ASan keeps freed memory in quarantine (up to 256 MB), so the memory
// figures would measure the sanitizer, not the host: the host these tests start reuses freed
// memory at once. The plain build ignores the variable.
void reuseFreedMemoryInTheHost() {
    static const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS",
            asan.isEmpty() ? QByteArray("quarantine_size_mb=0") : asan + ":quarantine_size_mb=0");
}

// Waits until the host has closed this socket: end of stream or reset.
bool waitForHangUp(int fd, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    char scratch[4096];
    for (qint64 left = timeoutMs; left > 0; left = timeoutMs - clock.elapsed()) {
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, int(left)) <= 0)
            continue;
        const ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
    return false;
}

// Writes what the socket takes within the deadline; stops early when the host hangs up.
void writeWithin(int fd, QByteArrayView bytes, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (done < bytes.size() && clock.elapsed() < timeoutMs) {
        const ssize_t sent =
            ::send(fd, bytes.data() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += sent;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd watched{fd, POLLOUT, 0};
        ::poll(&watched, 1, 100);
    }
}

// A kilobyte figure from /proc/PID/status.
qint64 statusKiB(qint64 pid, const char *field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The first bytes of a call frame on the method channel whose length announces `length`.
QByteArray frameStart(quint32 length) {
    const channel::Frame frame = channel::Frame::message(1, channel::names::kMethodChannel, QByteArray());
    QByteArray header = channel::encodeFrame(frame).value();
    qToLittleEndian<quint32>(length, header.data());
    return header;
}

// The answer to a status call from a new connection; connections are tried until the deadline,
// as one is refused while the host has not yet seen the places it held free again.
std::optional<Envelope> statusForNewcomer(HostFixture &fixture, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    std::optional<Envelope> answer;
    while (!answer && clock.elapsed() < timeoutMs)
        answer = fixture.client()->callMethod("getVpnStatus");
    return answer;
}

void closeAll(QList<int> &fds) {
    for (int fd : std::as_const(fds))
        ::close(fd);
    fds.clear();
}

} // namespace

class TestHostPeerBounds : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_fixture = std::make_unique<HostFixture>();
        reuseFreedMemoryInTheHost();
    }
    void cleanup() {
        closeAll(m_peers);
        m_fixture.reset();
    }

    void connectionsPastTheCapsAreRefused_data();
    void connectionsPastTheCapsAreRefused();
    void floodOfConnectionsLeavesTheServiceRunning_data();
    void floodOfConnectionsLeavesTheServiceRunning();
    void halfSentFramesAreBounded_data();
    void halfSentFramesAreBounded();

private:
    std::unique_ptr<HostFixture> m_fixture;
    QList<int> m_peers;
};

void TestHostPeerBounds::connectionsPastTheCapsAreRefused_data() {
    QTest::addColumn<int>("overall");
    QTest::addColumn<int>("perUser");
    QTest::addColumn<QString>("logged");
    QTest::newRow("per user")
        << 8 << 3 << "refused a connection from uid %1 (pid %2): this user has 3 connections open";
    QTest::newRow("overall") << 3 << 8
                             << "refused a connection from uid %1 (pid %2): the host serves 3 connections";
}

void TestHostPeerBounds::connectionsPastTheCapsAreRefused() {
    QFETCH(int, overall);
    QFETCH(int, perUser);
    QFETCH(QString, logged);
    VpnHostProcess &host = m_fixture->startHost({"--max-connections", QString::number(overall),
                                                 "--max-connections-per-user", QString::number(perUser)});
    std::vector<std::unique_ptr<RawChannelClient>> served;
    for (int i = 0; i < 3; ++i) {
        served.push_back(m_fixture->client());
        QCOMPARE(vpnStatus(*served.back()), QStringLiteral("disconnected"));
    }

    auto surplus = m_fixture->client();
    QVERIFY(surplus->waitForClosed(kSimulatedStatusLimitMs));
    QVERIFY(!surplus->callMethod("getVpnStatus"));
    QTRY_VERIFY_WITH_TIMEOUT(
        host.log().contains(logged.arg(::geteuid()).arg(QCoreApplication::applicationPid())),
        kSimulatedStatusLimitMs);

    // A place freed is a place taken: the host notices the close, then serves a newcomer.
    served.pop_back();
    QVERIFY2(statusForNewcomer(*m_fixture, kSimulatedStatusLimitMs), qPrintable(host.log()));
    for (const auto &client : served)
        QCOMPARE(vpnStatus(*client), QStringLiteral("disconnected"));
}

void TestHostPeerBounds::floodOfConnectionsLeavesTheServiceRunning_data() {
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QString>("logged"); // what shows the flood hit the host
    QTest::newRow("the caps hold it off")
        << QStringList() << QStringLiteral("refused a connection from uid %1").arg(::geteuid());
    // Caps above the descriptor limit: accepting fails for want of descriptors.
    QTest::newRow("descriptors run out")
        << QStringList{"--max-connections", "1000", "--max-connections-per-user", "1000"}
        << "cannot accept a connection";
}

void TestHostPeerBounds::floodOfConnectionsLeavesTheServiceRunning() {
    QFETCH(QStringList, limits);
    QFETCH(QString, logged);
    VpnHostProcess &host = m_fixture->startHost(limits, {"prlimit", "--nofile=128", "--"});
    QVERIFY(host.isRunning());
    QFile limitsFile(QStringLiteral("/proc/%1/limits").arg(host.pid()));
    QVERIFY(limitsFile.open(QIODevice::ReadOnly));
    QVERIFY2(limitsFile.readAll().simplified().contains("Max open files 128 128"),
             "the host runs without the limit");
    auto early = m_fixture->client();
    QCOMPARE(vpnStatus(*early), QStringLiteral("disconnected"));

    for (int i = 0; i < 200; ++i) {
        const int fd = connectRaw(m_fixture->socketPath());
        if (fd >= 0) // past the kernel's queue a connect is refused outright
            m_peers << fd;
    }
    QVERIFY(m_peers.size() >= 128);
    QTRY_VERIFY_WITH_TIMEOUT(host.log().contains(logged), kSimulatedStatusLimitMs);

    // During the flood: the early peer is served.
    const auto during = early->callMethod("getVpnStatus");
    QVERIFY2(during && during->result == QVariant("disconnected"), qPrintable(host.log()));
    QVERIFY(succeeded(early->callMethod("connect", connectArgument("vpn1.example"))));

    closeAll(m_peers);
    QVERIFY(QFileInfo::exists(m_fixture->socketPath()));
    QVERIFY(host.isRunning());
    const auto after = statusForNewcomer(*m_fixture, 20000);
    QVERIFY2(after, qPrintable(host.log()));
    QVERIFY(after->result.toString() == "connecting" || after->result.toString() == "connected");
    QVERIFY(succeeded(early->callMethod("disconnect")));
}

void TestHostPeerBounds::halfSentFramesAreBounded_data() {
    QTest::addColumn<quint32>("announced");
    QTest::addColumn<QString>("closedBecause");
    QTest::newRow("1 MiB: longer than any call") << quint32(1024 * 1024) << "frame length out of bounds";
    QTest::newRow("256 KiB: stalls") << quint32(256 * 1024) << "a partial frame waited 2000 ms";
}

// 100 peers each send half a frame and then nothing. The host holds at most what it takes
// in one call per peer, and lets go of the stalled ones after the timeout.
void TestHostPeerBounds::halfSentFramesAreBounded() {
    QFETCH(quint32, announced);
    QFETCH(QString, closedBecause);
    constexpr int kPeers = 100;
    constexpr qint64 kMaxGrowthKiB = 48 * 1024;
    VpnHostProcess &host = m_fixture->startHost(
        {"--max-connections", "200", "--max-connections-per-user", "200", "--partial-frame-timeout", "2000"});
    auto other = m_fixture->client();
    QCOMPARE(vpnStatus(*other), QStringLiteral("disconnected"));
    const qint64 before = statusKiB(host.pid(), "VmRSS:");
    QVERIFY(before > 0);

    const QByteArray half = frameStart(announced) + QByteArray(qsizetype(announced / 2), 'x');
    for (int i = 0; i < kPeers; ++i) {
        const int fd = connectRaw(m_fixture->socketPath());
        QVERIFY(fd >= 0);
        m_peers << fd;
        writeWithin(fd, half, 5000);
    }
    QCOMPARE(vpnStatus(*other), QStringLiteral("disconnected"));

    for (int fd : std::as_const(m_peers))
        QVERIFY2(waitForHangUp(fd, 20000), qPrintable(host.log()));
    const qint64 peak = statusKiB(host.pid(), "VmHWM:");
    QVERIFY2(peak - before <= kMaxGrowthKiB,
             qPrintable(QStringLiteral("grew from %1 KiB to a peak of %2 KiB").arg(before).arg(peak)));
    QTRY_COMPARE_WITH_TIMEOUT(host.log().count(closedBecause), kPeers, kSimulatedStatusLimitMs);
    QCOMPARE(vpnStatus(*other), QStringLiteral("disconnected"));
}

QTEST_GUILESS_MAIN(TestHostPeerBounds)
#include "tst_hostPeerBounds.moc"
