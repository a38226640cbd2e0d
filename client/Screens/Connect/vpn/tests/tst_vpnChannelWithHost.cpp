// VpnChannel against the real orbisgate-vpnhost: a tunnel up and down with its events,
// two clients, a host restart under a running client, and a host of another user.

#include "VpnChannel.h"
#include "eventRecorder.h"
#include "hostLink.h"
#include "rawChannelClient.h"
#include "requiredComponent.h"
#include "taskFailure.h"
#include "vpnHostProcess.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using Kind = VpnChannelError::Kind;

namespace {
constexpr qint64 kUploadRate = 3000;    // bytes a second
constexpr qint64 kDownloadRate = 30000; // bytes a second
const QStringList kFastHost{"--sim-connect-delay",    "200",
                            "--sim-disconnect-delay", "100",
                            "--sim-upload-rate",      QString::number(kUploadRate),
                            "--sim-download-rate",    QString::number(kDownloadRate)};
// Bounds on waits for what the host sends within a second or two; generous for a sanitized build
// sharing the machine, never a speed measurement.
constexpr int kEventLimitMs = 20000;

bool isTraffic(const EventMessage &event) {
    return event.type == "flow" || event.type == "duration";
}

// The index of the first status event with this status at or after from, or -1.
qsizetype statusIndex(const EventRecorder &recorder, const QString &status, qsizetype from = 0) {
    for (qsizetype i = from; i < recorder.events.size(); ++i) {
        if (recorder.events[i].type == "status" && recorder.events[i].status == status)
            return i;
    }
    return -1;
}

// The host's traffic events after connecting, checked by their order and values: a flow each third
// of a second on a grid from connecting, and after every third flow the whole seconds connected.
// Each flow is what moved since the one before, so the running sums are what moved since
// connecting: at least the rate times the grid's time, and at most the rate times the time from the
// connect call to the flow's arrival (all of it moved in between).
void verifyTrafficSinceConnect(const EventRecorder &recorder, qsizetype connectedAt, qint64 connectCalledMs) {
    qint64 sent = 0;
    qint64 received = 0;
    int flows = 0;
    int seconds = 0;
    for (qsizetype i = connectedAt + 1; i < recorder.events.size(); ++i) {
        const EventMessage &event = recorder.events[i];
        if (!isTraffic(event))
            continue;
        const bool durationDue = flows > 0 && flows % 3 == 0 && seconds < flows / 3;
        QVERIFY2(
            event.type == (durationDue ? "duration" : "flow"),
            qPrintable(QStringLiteral("event %1 after %2 flows is %3").arg(i).arg(flows).arg(event.type)));
        if (durationDue) {
            ++seconds;
            QCOMPARE(event.hour, std::optional<QString>("0"));
            QCOMPARE(event.minute, std::optional<QString>("0"));
            QCOMPARE(event.second, std::optional<QString>(QString::number(seconds)));
            continue;
        }
        QVERIFY(event.sent && event.received);
        bool sentOk = false;
        bool receivedOk = false;
        const qint64 sentNow = event.sent->toLongLong(&sentOk);
        const qint64 receivedNow = event.received->toLongLong(&receivedOk);
        QVERIFY(sentOk && receivedOk && sentNow >= 0 && receivedNow >= 0);
        sent += sentNow;
        received += receivedNow;
        ++flows;
        // The grid's k-th tick is due at k * 1000 / 3 ms; two clocks' rounding is allowed.
        const qint64 gridMs = flows * 1000 / 3 - 2;
        const qint64 sinceCallMs = recorder.arrivalsMs[i] - connectCalledMs + 1;
        QVERIFY2(sent >= kUploadRate * gridMs / 1000 && sent <= kUploadRate * sinceCallMs / 1000,
                 qPrintable(QStringLiteral("%1 bytes sent by flow %2, %3 ms after the call")
                                .arg(sent)
                                .arg(flows)
                                .arg(sinceCallMs)));
        QVERIFY2(received >= kDownloadRate * gridMs / 1000 && received <= kDownloadRate * sinceCallMs / 1000,
                 qPrintable(QStringLiteral("%1 bytes received by flow %2, %3 ms after the call")
                                .arg(received)
                                .arg(flows)
                                .arg(sinceCallMs)));
    }
}
} // namespace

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
    VpnHostProcess &startHost(QStringList launcher = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VpnHostProcess> m_host;
};

void TestVpnChannelWithHost::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    VpnChannel::configure(socketPath());
}

void TestVpnChannelWithHost::cleanup() {
    VpnChannel::configure(QString());
    m_host.reset();
    m_dir.reset();
}

VpnHostProcess &TestVpnChannelWithHost::startHost(QStringList launcher) {
    m_host = std::make_unique<VpnHostProcess>(kFastHost, std::move(launcher));
    if (!m_host->start(socketPath()))
        qWarning("host did not start: %s", qPrintable(m_host->log()));
    return *m_host;
}

void TestVpnChannelWithHost::tunnelUpAndDown() {
    VpnHostProcess &host = startHost();
    auto recorder = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(recorder));
    QTRY_COMPARE(recorder->statuses(), QStringList{"disconnected"}); // the state when subscribing

    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    const QString secret = QStringLiteral("client-secret-91c2");
    const qint64 connectCalledMs = recorder->clock.elapsed();
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", secret, ""));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnected", "connecting", "connected"}),
                              kEventLimitMs);
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::connected);

    QTRY_VERIFY_WITH_TIMEOUT(recorder->ofType("duration").size() >= 2, kEventLimitMs);
    const qsizetype connectedAt = statusIndex(*recorder, "connected");
    QVERIFY(connectedAt > 0);
    for (qsizetype i = 0; i < connectedAt; ++i)
        QVERIFY2(!isTraffic(recorder->events[i]), "traffic before the tunnel was up");
    verifyTrafficSinceConnect(*recorder, connectedAt, connectCalledMs);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(QCoro::waitFor(VpnChannel::disconnect()), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(
        recorder->statuses(),
        (QStringList{"disconnected", "connecting", "connected", "disconnecting", "disconnected"}),
        kEventLimitMs);
    // Events come in the order the host sent them: nothing of the traffic follows the tunnel going down.
    const qsizetype downAt = statusIndex(*recorder, "disconnecting", connectedAt);
    QVERIFY(downAt > connectedAt);
    for (qsizetype i = downAt; i < recorder->events.size(); ++i)
        QVERIFY2(!isTraffic(recorder->events[i]), "traffic after the tunnel went down");
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QVERIFY(!host.log().contains(secret));
}

void TestVpnChannelWithHost::twoClientsBothGetEvents() {
    startHost();
    auto mine = std::make_shared<EventRecorder>();
    auto theirs = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(mine));
    HostLink other(socketPath());
    other.listen(EventRecorder::into(theirs));
    QTRY_VERIFY(!mine->statuses().isEmpty() && !theirs->statuses().isEmpty());

    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", "profile"));
    const QStringList expected{"disconnected", "connecting", "connected"};
    QTRY_COMPARE_WITH_TIMEOUT(mine->statuses(), expected, kEventLimitMs);
    QTRY_COMPARE_WITH_TIMEOUT(theirs->statuses(), expected, kEventLimitMs);
}

// The host goes away while the client runs: calls fail with a channel error, never hang;
// once a host is back, calls work and the subscription is restored by itself.
void TestVpnChannelWithHost::hostRestartUnderARunningClient() {
    startHost();
    auto recorder = std::make_shared<EventRecorder>();
    VpnChannel::eventChannelListener(EventRecorder::into(recorder));
    QCoro::waitFor(VpnChannel::connect("vpn1.example", "acmebob", "pw", ""));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnected", "connecting", "connected"}),
                              kEventLimitMs);

    QCOMPARE(m_host->stop(), 0);
    // Taking the tunnel down on the way out was reported before the host left.
    QTRY_COMPARE(recorder->statuses().mid(3), (QStringList{"disconnecting", "disconnected"}));

    const auto failure = failureOf(VpnChannel::getVpnStatus());
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QVERIFY(failureOf(VpnChannel::disconnect()));

    recorder->clear();
    startHost();
    // Events resume without any call: the subscription came back and was told the state.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), QStringList{"disconnected"}, kEventLimitMs);
    QCOMPARE(QCoro::waitFor(VpnChannel::getVpnStatus()), FlutterVpnStatus::disconnected);
    QCoro::waitFor(VpnChannel::connect("vpn2.example", "acmebob", "pw", ""));
    QTRY_COMPARE_WITH_TIMEOUT(recorder->statuses(), (QStringList{"disconnected", "connecting", "connected"}),
                              kEventLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->ofType("flow").isEmpty(), kEventLimitMs);
    const qsizetype connectedAt = statusIndex(*recorder, "connected");
    QVERIFY(connectedAt > 0);
    for (qsizetype i = 0; i < connectedAt; ++i)
        QVERIFY2(!isTraffic(recorder->events[i]), "traffic before the new tunnel was up");
}

// A host running as another non-root user gets nothing, the password least of all.
void TestVpnChannelWithHost::hostOfAnotherUserIsRefused() {
    ORBISGATE_REQUIRE_COMPONENT(TestSupport::otherUserUnavailable());

    // The socket directory belongs to nobody, as it would for a host of that user.
    const QString runDirectory = QFileInfo(socketPath()).path();
    QVERIFY(QDir().mkpath(runDirectory));
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(::chown(QFile::encodeName(runDirectory).constData(), 65534, 65534), 0);
    VpnHostProcess &impostor =
        startHost({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
    QVERIFY2(impostor.isRunning(), qPrintable(impostor.log()));

    const auto failure =
        failureOf(VpnChannel::connect("vpn1.example", "acmebob", "impostor-must-not-see", ""));
    QVERIFY(failure);
    QCOMPARE(failure->kind(), Kind::Channel);
    QVERIFY2(QString::fromUtf8(failure->what()).contains("uid 65534"), failure->what());
    QVERIFY(failureOf(VpnChannel::getVpnStatus()));
    // The client dropped its connections before sending anything. A call of our own, made after
    // them, is answered once the host has read whatever came before it.
    RawChannelClient probe;
    QVERIFY(probe.connectTo(socketPath()));
    const std::optional<channel::Envelope> answer = probe.callMethod("getVpnStatus");
    QVERIFY2(answer && answer->kind == channel::Envelope::Kind::Success, qPrintable(impostor.log()));
    const QString log = impostor.log();
    QVERIFY2(!log.contains("connect requested") && !log.contains("impostor-must-not-see"), qPrintable(log));
}

QTEST_GUILESS_MAIN(TestVpnChannelWithHost)
#include "tst_vpnChannelWithHost.moc"
