/*
 * Launches a program, times it to its first frame and samples its CPU and memory from /proc while
 * it runs. The start is stamped just before launch, and the program reports its frame's time in a
 * line on standard error. Signals deliver that output, so waiting runs an event loop instead of
 * sleeping.
 */
#include "clientProcesses.h"

#include "stopByPid.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <ctime>

namespace {
constexpr qsizetype kKeptOutput = 16 * 1024;

// Gives an empty array when the file can't be opened, as when the process is gone; the callers
// turn that into -1.
QByteArray procFile(qint64 pid, const char *name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

ProbedProcess::~ProbedProcess() {
    stop();
}

bool ProbedProcess::start(const QString &program, const QProcessEnvironment &environment) {
    QProcessEnvironment probed = environment;
    // A value the caller already set is kept.
    if (!probed.contains(QStringLiteral("ORBISGATE_FIRST_FRAME_PROBE")))
        probed.insert(QStringLiteral("ORBISGATE_FIRST_FRAME_PROBE"), QStringLiteral("1"));
    m_process.setProcessEnvironment(probed);
    m_process.setProgram(program);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardError, this, &ProbedProcess::drain);
    // Stamped before the launch, so process creation counts towards the start-up time.
    m_startNs = monotonicNs();
    m_process.start();
    return m_process.waitForStarted(10000);
}

void ProbedProcess::drain() {
    const QByteArray chunk = m_process.readAllStandardError();
    m_output = (m_output + chunk).right(kKeptOutput);
    if (m_firstFrameNs)
        return;
    m_partialLine += chunk;
    // A chunk may end mid-line, so only complete lines are parsed and the rest waits for the next
    // chunk. "first-frame-ns 5000000 /login" gives 5000000 and "/login"; without a second field
    // the screen is empty.
    qsizetype end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_partialLine.left(end);
        m_partialLine.remove(0, end + 1);
        if (line.startsWith("first-frame-ns ")) {
            const QList<QByteArray> fields = line.mid(15).split(' ');
            bool ok = false;
            const qint64 ns = fields.constFirst().toLongLong(&ok);
            if (ok) {
                m_firstFrameNs = ns;
                m_firstFrameShows = fields.value(1);
            }
        }
    }
    // Bounds the memory held for a line that never ends.
    if (m_partialLine.size() > kKeptOutput)
        m_partialLine.clear();
}

std::optional<double> ProbedProcess::waitForFirstFrame(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!m_firstFrameNs && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QEventLoop loop;
        connect(&m_process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
        connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(std::max<qint64>(1, deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!m_firstFrameNs)
        return std::nullopt;
    // Nanoseconds to milliseconds: a start at 2000000000 and a frame at 2350000000 give 350.
    return double(*m_firstFrameNs - m_startNs) / 1e6;
}

qint64 ProbedProcess::cpuTicks() const {
    const QByteArray stat = procFile(m_process.processId(), "stat");
    // The fields after the command name, which may itself hold spaces: state is field 3.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Counting from state, field n sits at index n - 3, so stime needs at least 13 entries; an
    // empty read yields one and ends here.
    if (fields.size() < 13)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime, stime (fields 14, 15)
}

qint64 ProbedProcess::statusKb(const char *field) const {
    // The colon makes the whole field name match, not just a prefix of a longer one. A line
    // "VmHWM: 20480 kB" gives 20480.
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : procFile(m_process.processId(), "status").split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

void ProbedProcess::stop() {
    stopByPid(m_process, 5000);
}
