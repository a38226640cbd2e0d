/*
 * Runs the backend binary as a child process on loopback ports that the system picks, and learns
 * those ports by parsing its standard output. Both port numbers stay 0 until their lines arrive,
 * so they mean something only after start() has returned true. Output gathers in two buffers which
 * start() clears, and the destructor calls stop(), so the child is also ended when a test returns
 * early.
 */
#include "backendProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

BackendProcess::~BackendProcess() {
    stop();
}

QString BackendProcess::binary() {
    return QStringLiteral(ORBISGATE_DEVBACKEND_BINARY);
}

QString BackendProcess::testSeed() {
    return QStringLiteral(ORBISGATE_DEVBACKEND_TEST_SEED);
}

bool BackendProcess::start(const TestPki &pki, const QString &dataDir, const QString &seedFile,
                           QString *error, const QStringList &extraArguments) {
    QStringList arguments{QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--scenario-listen"),
                          QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--data"),
                          dataDir,
                          QStringLiteral("--tls-cert"),
                          pki.serverCert,
                          QStringLiteral("--tls-key"),
                          pki.serverKey};
    if (!seedFile.isEmpty()) {
        arguments << QStringLiteral("--seed") << seedFile;
    }
    arguments << extraArguments;
    m_stdout.clear();
    m_stderr.clear();
    m_httpsPort = m_scenarioPort = 0;
    m_process.start(binary(), arguments);
    if (!m_process.waitForStarted(10'000)) {
        *error = QStringLiteral("cannot start %1").arg(binary());
        return false;
    }
    static const QRegularExpression line(QStringLiteral(R"(^listening (https|scenario) 127\.0\.0\.1:(\d+)$)"),
                                         QRegularExpression::MultilineOption);
    // The twenty seconds cover the whole wait. The 200 ms read in the loop only bounds how long
    // one pass can block before the deadline and the child's state are looked at again.
    const QDeadlineTimer deadline(20'000);
    while (m_httpsPort == 0 || m_scenarioPort == 0) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            *error = QStringLiteral("no listening lines; stderr: %1").arg(errorOutput());
            return false;
        }
        m_process.waitForReadyRead(200);
        m_stdout += m_process.readAllStandardOutput();
        for (auto it = line.globalMatch(QString::fromUtf8(m_stdout)); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const auto port = static_cast<quint16>(match.captured(2).toUInt());
            (match.captured(1) == QLatin1String("https") ? m_httpsPort : m_scenarioPort) = port;
        }
    }
    return true;
}

int BackendProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        // A child that has already ended is not signalled again; its recorded exit gives the
        // result, so the destructor may follow an explicit stop().
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    m_process.terminate(); // SIGTERM to this process only
    if (!m_process.waitForFinished(10'000)) {
        m_process.kill();
        m_process.waitForFinished(5'000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString BackendProcess::errorOutput() {
    // Reading drains the process's own buffer, so the text is added to m_stderr and repeated calls
    // still return everything since start().
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}
