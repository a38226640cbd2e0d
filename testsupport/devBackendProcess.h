#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The real orbisgate-devbackend, started by a test as its own process: HTTPS and the scenario API
// on loopback ports it picks (unless told), its data in a folder of the test's. Stopped by its
// PID (SIGTERM) when the object goes away.
class DevBackendProcess {
public:
    struct Options {
        QString dataDir;
        // Empty: the backend's built-in demo seed.
        QString seedFile;
        QString certFile;
        QString keyFile;
        // The scenario journal keeps the passwords and tokens as sent, for tests that read them back.
        bool journalSecrets = false;
        QString httpsListen = QStringLiteral("127.0.0.1:0");
        QStringList extraArguments;
        // A bound on the wait for both "listening" lines, never a measure of speed.
        int startLimitMs = 60000;
    };

    DevBackendProcess() = default;
    ~DevBackendProcess();
    DevBackendProcess(const DevBackendProcess &) = delete;
    DevBackendProcess &operator=(const DevBackendProcess &) = delete;

    static QString executable();
    // The demo seed with a cheap password hash, so that the many sign-ins of the tests stay fast.
    static QJsonObject fastDemoSeed();
    // Writes a seed as JSON; false when the file cannot be written.
    static bool writeSeed(const QJsonObject &seed, const QString &path);

    // Starts the backend and waits until it listens on both ports; false when it ends or does not
    // listen in time (the reason in *error when given, and in the test's output).
    bool start(const Options &options, QString *error = nullptr);
    // SIGTERM to its PID and a wait (SIGKILL after the limit); its exit code, or -1 when it did not
    // end by itself with a normal exit.
    int stop(int limitMs = 60000);
    void sendSignal(int signalNumber);
    // Waits for it to end by itself; its exit code, or -1 when it crashed or is still running.
    int waitForExit(int limitMs);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    quint16 httpsPort() const { return m_httpsPort; }
    quint16 scenarioPort() const { return m_scenarioPort; }
    // host:port as a client's build setting names it.
    QString host() const { return QStringLiteral("localhost:%1").arg(m_httpsPort); }

    // What this run wrote to stderr so far, and to stdout and stderr together.
    QString errorOutput();
    QByteArray output();

    // One call of the scenario API: its decoded answer, or an empty object (which holds no "code"
    // nor "data") when there was no answer within the limit or it was not a JSON object.
    QJsonObject scenario(const QByteArray &method, const QString &path, const QJsonObject &body = {},
                         int limitMs = 30000);
    // The "data" member of GET /scenario/requests, for one path or (empty) all of them.
    QJsonArray requests(const QString &path = QString());

private:
    void drain();
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
    qsizetype m_scanned = 0;
    quint16 m_httpsPort = 0;
    quint16 m_scenarioPort = 0;
};
