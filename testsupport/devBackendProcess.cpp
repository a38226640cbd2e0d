/*
 * Launches the backend as a child process, learns its two ports from the lines it prints, and
 * sends requests to its scenario API over plain HTTP. A successful start() has to come first,
 * because scenario() and requests() build their URL from the port it parsed. Output moves from the
 * two pipes into two growing buffers through drain(), and a scan offset remembers how far start()
 * has parsed stdout. The waits block the caller, and only scenario() turns an event loop.
 */
#include "devBackendProcess.h"

#include "stopByPid.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>

DevBackendProcess::~DevBackendProcess() {
    stop();
}

QString DevBackendProcess::executable() {
    return QStringLiteral(ORBISGATE_DEVBACKEND_BIN);
}

QJsonObject DevBackendProcess::fastDemoSeed() {
    QFile demo(QStringLiteral(ORBISGATE_DEMO_SEED));
    if (!demo.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "cannot read the demo seed" << demo.fileName();
        // writeSeed() refuses an empty object, so a demo seed that could not be read makes that
        // call return false too.
        return {};
    }
    QJsonObject seed = QJsonDocument::fromJson(demo.readAll()).object();
    seed.insert(QStringLiteral("passwordIterations"), 1000);
    return seed;
}

bool DevBackendProcess::writeSeed(const QJsonObject &seed, const QString &path) {
    QFile out(path);
    // The empty check comes first, so a refused seed neither creates nor truncates the file at
    // this path.
    return !seed.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(seed).toJson()) > 0;
}

bool DevBackendProcess::start(const Options &options, QString *error) {
    // Reports the failure but does not end the process: one that started and did not listen in
    // time runs on until stop(), the next start() or the destructor.
    auto fail = [&](const QString &reason) {
        qWarning().noquote() << "dev backend:" << reason;
        if (error) {
            *error = reason;
        }
        return false;
    };
    // Must precede the clearing below, because stop() drains the previous run's last output into
    // these buffers. The ports go back to 0 since the wait loop reads 0 as "not announced yet".
    stop();
    m_stdout.clear();
    m_stderr.clear();
    m_scanned = 0;
    m_httpsPort = m_scenarioPort = 0;
    QStringList arguments{QStringLiteral("--listen"),
                          options.httpsListen,
                          QStringLiteral("--scenario-listen"),
                          QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--data"),
                          options.dataDir,
                          QStringLiteral("--tls-cert"),
                          options.certFile,
                          QStringLiteral("--tls-key"),
                          options.keyFile};
    if (!options.seedFile.isEmpty()) {
        arguments << QStringLiteral("--seed") << options.seedFile;
    }
    if (options.journalSecrets) {
        arguments << QStringLiteral("--journal-secrets");
    }
    arguments << options.extraArguments;
    // Kept apart so that stderr text cannot land inside a line that is being parsed from stdout.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(executable(), arguments);
    if (!m_process.waitForStarted(options.startLimitMs)) {
        return fail(QStringLiteral("cannot start %1: %2").arg(executable(), m_process.errorString()));
    }
    // Counted from here, after the wait for the process to start, so the whole call can take up to
    // about twice startLimitMs.
    const QDeadlineTimer deadline(options.startLimitMs);
    while (m_httpsPort == 0 || m_scenarioPort == 0) {
        drain();
        // Takes complete lines only. A line that has arrived in part stays behind m_scanned until
        // its newline comes with a later drain().
        for (qsizetype end = m_stdout.indexOf('\n', m_scanned); end >= 0;
             end = m_stdout.indexOf('\n', m_scanned)) {
            const QList<QByteArray> words = m_stdout.mid(m_scanned, end - m_scanned).trimmed().split(' ');
            m_scanned = end + 1;
            if (words.size() == 3 && words.at(0) == "listening") {
                const auto port =
                    static_cast<quint16>(words.at(2).mid(words.at(2).lastIndexOf(':') + 1).toUInt());
                (words.at(1) == "https" ? m_httpsPort : m_scenarioPort) = port;
            }
        }
        // Tested before the process state and the deadline, so ports found in the last read still
        // count when the limit has just passed.
        if (m_httpsPort != 0 && m_scenarioPort != 0) {
            break;
        }
        if (m_process.state() != QProcess::Running) {
            return fail(QStringLiteral("ended before it listened; stderr: %1").arg(errorOutput()));
        }
        if (deadline.hasExpired()) {
            return fail(QStringLiteral("no listening lines within %1 ms; stderr: %2")
                            .arg(options.startLimitMs)
                            .arg(errorOutput()));
        }
        // Lets QProcess take in new output and notice an exit without an event loop; 100 ms bounds
        // how late the deadline is seen.
        m_process.waitForReadyRead(100);
    }
    return true;
}

int DevBackendProcess::stop(int limitMs) {
    const int code = stopByPid(m_process, limitMs);
    drain();
    return code;
}

void DevBackendProcess::sendSignal(int signalNumber) {
    // processId() is 0 when nothing runs, and kill() with PID 0 would signal the test's own
    // process group.
    if (isRunning()) {
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
    }
}

int DevBackendProcess::waitForExit(int limitMs) {
    // waitForFinished() is also false for a process that had already ended, so isRunning() tells
    // that case from a real timeout.
    if (!m_process.waitForFinished(limitMs) && isRunning()) {
        return -1;
    }
    drain();
    return exitCodeOf(m_process);
}

void DevBackendProcess::drain() {
    // stop() also gets here before the first start, when the device is not open and holds nothing
    // to read.
    if (m_process.isOpen()) {
        m_stdout += m_process.readAllStandardOutput();
        m_stderr += m_process.readAllStandardError();
    }
}

QString DevBackendProcess::errorOutput() {
    drain();
    return QString::fromUtf8(m_stderr);
}

QByteArray DevBackendProcess::output() {
    drain();
    // All of stdout, then all of stderr: the order in time between the two is lost.
    return m_stdout + m_stderr;
}

QJsonObject DevBackendProcess::scenario(const QByteArray &method, const QString &path,
                                        const QJsonObject &body, int limitMs) {
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_scenarioPort).arg(path)));
    QByteArray payload;
    if (!body.isEmpty()) {
        payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    QNetworkReply *reply = manager.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The reply and this timer quit the same loop, whichever comes first. With the loop as its
    // context, the timer cannot fire into it after this method returns.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    if (!reply->isFinished()) {
        qWarning().noquote() << "the backend's scenario API did not answer" << method << path << "within"
                             << limitMs << "ms";
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "the backend's scenario API failed" << method << path << ":"
                             << reply->errorString();
    }
    // An HTTP error status gets this far too, so a JSON object in its body still reaches the
    // caller.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

QJsonArray DevBackendProcess::requests(const QString &path) {
    QString query = QStringLiteral("/scenario/requests");
    if (!path.isEmpty()) {
        QUrlQuery parameters;
        parameters.addQueryItem(QStringLiteral("path"), path);
        query += QLatin1Char('?') + parameters.toString(QUrl::FullyEncoded);
    }
    // A call without an answer also gives an empty array, so check for the requests expected
    // rather than for their absence alone.
    return scenario("GET", query).value(QStringLiteral("data")).toArray();
}
