// Load, about 70 s: 50 clients, each with the client's own host link, subscribed to one host whose
// simulated tunnel writes 100 numbered log lines a second for 60 s. Every client must get every
// line, in order, and the host's resident memory must stay flat from the first to the last 10 s.

#include "VpnChannel.h"
#include "eventMessage.h"
#include "hostLink.h"
#include "vpnHostProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int kClients = 50;
constexpr int kLinesPerSecond = 100;
constexpr int kRunSeconds = 60;
constexpr int kWindowSeconds = 10;
constexpr qint64 kAllowedGrowthKiB = 2 * 1024;

// What one client saw of the numbered lines: the last number, and the first break in the sequence.
struct LineSequence {
    bool subscribed = false;
    bool sawDisconnected = false; // after the tunnel was up
    bool sawConnected = false;
    quint64 last = 0;
    QString firstBreak;

    void take(const EventMessage &event) {
        if (event.type == QLatin1String("status")) {
            subscribed = true;
            if (event.status == QLatin1String("connected"))
                sawConnected = true;
            else if (sawConnected && event.status == QLatin1String("disconnected"))
                sawDisconnected = true;
            return;
        }
        static const QRegularExpression numbered(QStringLiteral("^simulated tunnel: event (\\d+)$"));
        const QRegularExpressionMatch match = numbered.match(event.log.value_or(QString()));
        if (event.type != QLatin1String("log") || !match.hasMatch())
            return;
        const quint64 number = match.captured(1).toULongLong();
        if (number != last + 1 && firstBreak.isEmpty())
            firstBreak = QStringLiteral("line %1 after line %2").arg(number).arg(last);
        last = number;
    }
};

// The numbered lines the host's driver wrote, as the host logged them before broadcasting each.
struct HostLines {
    quint64 last = 0;
    QString firstBreak;
};

HostLines numberedLinesInHostLog(const QString &log) {
    static const QRegularExpression numbered(QStringLiteral("driver: simulated tunnel: event (\\d+)$"),
                                             QRegularExpression::MultilineOption);
    HostLines lines;
    for (auto match = numbered.globalMatch(log); match.hasNext();) {
        const quint64 number = match.next().captured(1).toULongLong();
        if (number != lines.last + 1 && lines.firstBreak.isEmpty())
            lines.firstBreak = QStringLiteral("line %1 after line %2").arg(number).arg(lines.last);
        lines.last = number;
    }
    return lines;
}

// Resident set size of a process in KiB, from /proc; -1 when it cannot be read.
qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("^VmRSS:\\s+(\\d+) kB$"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = rss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

qint64 average(const std::vector<qint64> &samples) {
    return samples.empty()
               ? 0
               : std::accumulate(samples.begin(), samples.end(), qint64(0)) / qint64(samples.size());
}

} // namespace

class TestHostLoad60s : public QObject {
    Q_OBJECT
private slots:
    void fiftyClientsGetEveryEventInOrder();
};

void TestHostLoad60s::fiftyClientsGetEveryEventInOrder() {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(QStringLiteral("vpnhost.sock"));
    // All the clients are this one user: its cap rises to what the host serves in all (64).
    VpnHostProcess host({QStringLiteral("--sim-connect-delay"), QStringLiteral("100"),
                         QStringLiteral("--sim-log-rate"), QString::number(kLinesPerSecond),
                         QStringLiteral("--max-connections-per-user"), QStringLiteral("64")});
    QVERIFY2(host.start(socketPath), qPrintable(host.log()));

    std::vector<std::unique_ptr<HostLink>> links;
    std::vector<LineSequence> sequences(kClients);
    for (int i = 0; i < kClients; ++i) {
        links.push_back(std::make_unique<HostLink>(socketPath));
        links.back()->listen([&sequence = sequences[size_t(i)]](const QVariant &event) {
            sequence.take(EventMessage::fromJson(event));
        });
    }
    const auto allOf = [&](bool LineSequence::*flag) {
        return std::all_of(sequences.begin(), sequences.end(),
                           [flag](const LineSequence &s) { return s.*flag; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allOf(&LineSequence::subscribed), 20000);

    VpnChannel::configure(socketPath);
    QCoro::waitFor(VpnChannel::connect(QStringLiteral("load.example"), QStringLiteral("loaduser"),
                                       QStringLiteral("load-test-password"), QString()));
    QTRY_VERIFY_WITH_TIMEOUT(allOf(&LineSequence::sawConnected), 10000);

    // One RSS sample a second; the first and the last ten make the two windows compared. The
    // pause between samples is the sampling interval, not a wait for anything to happen.
    std::vector<qint64> rssKiB;
    QElapsedTimer clock;
    clock.start();
    for (int second = 1; second <= kRunSeconds; ++second) {
        QTest::qWait(int(second * 1000 - clock.elapsed()));
        rssKiB.push_back(residentKiB(host.pid()));
    }
    QCoro::waitFor(VpnChannel::disconnect());
    QTRY_VERIFY_WITH_TIMEOUT(allOf(&LineSequence::sawDisconnected), 20000);
    VpnChannel::configure(QString());
    links.clear();
    QCOMPARE(host.stop(), 0);

    // What the host sent comes from the host's own log, which names every line it broadcast.
    const HostLines sent = numberedLinesInHostLog(host.log());
    QVERIFY2(sent.firstBreak.isEmpty(), qPrintable(QStringLiteral("host log: %1").arg(sent.firstBreak)));
    const quint64 written = sent.last;
    QVERIFY2(written >= quint64(kLinesPerSecond * kRunSeconds * 9 / 10),
             qPrintable(QStringLiteral("the host wrote only %1 lines").arg(written)));
    for (int i = 0; i < kClients; ++i) {
        const LineSequence &sequence = sequences[size_t(i)];
        QVERIFY2(sequence.firstBreak.isEmpty(),
                 qPrintable(QStringLiteral("client %1: %2").arg(i).arg(sequence.firstBreak)));
        QVERIFY2(sequence.last == written,
                 qPrintable(
                     QStringLiteral("client %1 got %2 of %3 lines").arg(i).arg(sequence.last).arg(written)));
    }

    QVERIFY(std::find(rssKiB.begin(), rssKiB.end(), -1) == rssKiB.end());
    const qint64 first = average({rssKiB.begin(), rssKiB.begin() + kWindowSeconds});
    const qint64 last = average({rssKiB.end() - kWindowSeconds, rssKiB.end()});
    qInfo("host RSS: %lld KiB over the first %d s, %lld KiB over the last %d s", first, kWindowSeconds, last,
          kWindowSeconds);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory grows by design;
    // leaks are LeakSanitizer's to find in this build.
    qInfo("memory bound not checked under AddressSanitizer");
#else
    QVERIFY2(last - first < kAllowedGrowthKiB,
             qPrintable(QStringLiteral("host RSS grew from %1 KiB to %2 KiB").arg(first).arg(last)));
#endif
}

QTEST_GUILESS_MAIN(TestHostLoad60s)
#include "tst_hostLoad60s.moc"
