#pragma once

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <optional>

// Waits on the event loop for the given time.
void settle(int ms);

// A process of the whole-process benchmarks (the client or the floor window): started with the
// first-frame probe on, its stderr drained, its CPU time and peak memory read from /proc, and
// stopped by its own PID.
class ProbedProcess : public QObject {
    Q_OBJECT
public:
    ~ProbedProcess() override;

    // The environment may set ORBISGATE_FIRST_FRAME_PROBE itself (to "maximised"); else it is "1".
    bool start(const QString &program, const QProcessEnvironment &environment);
    // Milliseconds from the start to the first frame that shows its screen; nullopt on a timeout or exit.
    std::optional<double> waitForFirstFrame(int timeoutMs);
    // What the probe said the first frame showed (the client: its route).
    QByteArray firstFrameShows() const { return m_firstFrameShows; }
    // utime + stime in clock ticks.
    qint64 cpuTicks() const;
    // VmHWM in kB.
    qint64 peakResidentKb() const { return statusKb("VmHWM"); }
    // VmRSS in kB.
    qint64 residentKb() const { return statusKb("VmRSS"); }
    void stop();
    QString recentOutput() const { return QString::fromLocal8Bit(m_output); }

private:
    void drain();
    qint64 statusKb(const char *field) const;

    QProcess m_process;
    qint64 m_startNs = 0;
    std::optional<qint64> m_firstFrameNs;
    QByteArray m_firstFrameShows;
    QByteArray m_output; // the end of its stderr, for a failure message
    QByteArray m_partialLine;
};

// The monotonic clock the first-frame probe reports in.
qint64 monotonicNs();
