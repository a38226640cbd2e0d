// VpnChannel against the real orbisgate-vpnhost: a tunnel up and down with its events,
// two clients, a host restart under a running client, and a host of another user.

#include "eventRecorder.h"
#include "hostLink.h"
#include "hostProcess.h"
#include "requiredComponent.h"
#include "taskFailure.h"
#include "VpnChannel.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using Kind = VpnChannelError::Kind;

namespace {
const QStringList kFastHost{"--sim-connect-delay", "200", "--sim-disconnect-delay", "100",
                            "--sim-upload-rate",   "3000", "--sim-download-rate", "30000"};
}

class TestVpnChannelWithHost : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tunnelUpAndDown();
    void twoClientsBothGetEvents();
    void hostRestartUnderARunningClient();
    void hostOfAnotherUserIsRefused();

private:
    QString socketPath() const { return m_dir->filePath("run/vpnhost.sock"); }
    HostProcess &startHost(QStringList launcher = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HostProcess> m_host;
};

void TestVpnChannelWithHost::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    VpnChannel::configure(socketPath());
}

void TestVpnChannelWithHost::cleanup()
{
    VpnChannel::configure(QString());
    m_host.reset();
    m_dir.reset();
}

HostProcess &TestVpnChannelWithHost::startHost(QStringList launcher)
{
    m_host = std::make_unique<HostProcess>(kFastHost, std::move(launcher));
    if (!m_host->start(socketPath()))
        qWarning("host did not start: %s", qPrintable(m_host->log()));
    return *m_host;
}

void TestVpnChannelWithHost::tunnelUpAndDown()
{
    HostProcess &host = startHost();
    auto recorder = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(recorder));
    QTRY_COMPARE(recorder->statuses(), QStringList{"disconnected"}); // the state when subscribing

    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    const QString secret = QStringLiteral("client-secret-91c2");
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", secret, ""));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnected", "connecting", "connected"}), 5000);
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::connected);

    recorder->events.clear();
    QTest::qWait(2200);
    const auto flows = recorder->ofType("flow");
    const auto durations = recorder->ofType("duration");
    QVERIFY2(flows.size() >= 5 && flows.size() <= 7, qPrintable(QString::number(flows.size())));
    qint64 sent = 0;
    for (const EventMessage &flow : flows) {
        QVERIFY(flow.sent && flow.received);
        sent += flow.sent->toLongLong();
    }
    // 1000 bytes a third of a second at 3000 bytes/s, give or take a late tick.
    QVERIFY2(qAbs(sent - 1000 * flows.size()) < 300 * flows.size(), qPrintable(QString::number(sent)));
    QCOMPARE(durations.size(), 2);
    QCOMPARE(durations.last().second, std::optional<QString>("2"));

    recorder->events.clear();
    QCOMPARE(QCoro::waitFor(VpnChannel::disconnect()), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnecting", "disconnected"}), 5000);
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QVERIFY(!host.log().contains(secret));
}

void TestVpnChannelWithHost::twoClientsBothGetEvents()
{
    startHost();
    auto mine = std::make_shared<EventRecorder>();
    auto theirs = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(mine));
    HostLink other(socketPath());
    other.listen(EventRecorder::into(theirs));
    QTRY_VERIFY(!mine->statuses().isEmpty() && !theirs->statuses().isEmpty());

    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", "profile"));
    const QStringList expected{"disconnected", "connecting", "connected"};
    QTRY_COMPARE_WITH_TIMEOUT(mine->statuses(), expected, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(theirs->statuses(), expected, 5000);
}

// The host goes away while the client runs: calls fail with a channel error, never hang;
// once a host is back, calls work and the subscription is restored by itself.
void TestVpnChannelWithHost::hostRestartUnderARunningClient()
{
    startHost();
    auto recorder = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(recorder));
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", ""));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnected", "connecting", "connected"}), 5000);

    QCOMPARE(m_host->stop(), 0);
    // Taking the tunnel down on the way out was reported before the host left.
    QTRY_COMPARE(recorder->statuses().mid(3), (QStringList{"disconnecting", "disconnected"}));

    const auto failure = failureOf(VpnChannel::getVpnStatus());
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QVERIFY(failureOf(VpnChannel::disconnect()));

    recorder->events.clear();
    startHost();
    // Events resume without any call: the subscription came back and was told the state.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), QStringList{"disconnected"}, 10000);
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QCoro::waitFor(VpnChannel::connect("vpn2.example", "acmebob", "pw", ""));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnected", "connecting", "connected"}), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->ofType("flow").isEmpty(), 2000);
}

// A host running as another non-root user gets nothing, the password least of all.
void TestVpnChannelWithHost::hostOfAnotherUserIsRefused()
{
    ORBISGATE_REQUIRE_COMPONENT(TestSupport::otherUserUnavailable());

    // The socket directory belongs to nobody, as it would for a host of that user.
    const QString runDirectory = QFileInfo(socketPath()).path();
    QVERIFY(QDir().mkpath(runDirectory));
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(::chown(QFile::encodeName(runDirectory).constData(), 65534, 65534), 0);
    HostProcess &impostor = startHost({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    QVERIFY2(impostor.isRunning(), qPrintable(impostor.log()));

    const auto failure = failureOf(VpnChannel::connect("vpn1.example", "acmebob", "impostor-must-not-see", ""));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QVERIFY2(QString::fromUtf8(failure->what()).contains("uid 65534"), failure->what());
    QVERIFY(failureOf(VpnChannel::getVpnStatus()));
    QTest::qWait(200);
    const QString log = impostor.log();
    QVERIFY2(!log.contains("connect requested") && !log.contains("impostor-must-not-see"), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestVpnChannelWithHost)
#include "tst_vpnChannelWithHost.moc"
