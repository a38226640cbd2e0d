/*
 * Adds and deletes a resolvconf record by running the program and waiting for it. addRecord() and
 * deleteRecord() differ in their arguments and input and share run(), which turns a failed start,
 * a timeout or a bad exit into false with a reason. recordText() makes the input for adding.
 */
#include "resolvconfRecord.h"

#include <QFileInfo>
#include <QProcess>

namespace resolvconf {

namespace {

constexpr int kRunTimeoutMs = 5000;

// Blocks the caller while the program starts and runs, each wait with its own bound. Output and
// errors share one channel, so a failure's message can quote what the program printed on either.
bool run(const QString &program, const QStringList &arguments, const QByteArray &input, QString *error) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(kRunTimeoutMs)) {
        *error = QStringLiteral("cannot run %1: %2").arg(program, process.errorString());
        return false;
    }
    process.write(input);
    // A program that reads its input to the end would otherwise wait for more until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        // Gives the killed process a moment to be collected before the QProcess is destroyed.
        process.waitForFinished(1000);
        *error = QStringLiteral("%1 %2 did not finish in time").arg(program, arguments.join(u' '));
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3")
                     .arg(program, arguments.join(u' '),
                          QString::fromLocal8Bit(process.readAll().left(300)).simplified());
        return false;
    }
    return true;
}

} // namespace

QByteArray recordText(const QList<QHostAddress> &nameservers, const QStringList &searchDomains) {
    QByteArray text;
    for (const QHostAddress &server : nameservers)
        text += "nameserver " + server.toString().toLatin1() + '\n';
    if (!searchDomains.isEmpty())
        text += "search " + searchDomains.join(u' ').toLatin1() + '\n';
    return text;
}

// A relative name is refused, so the answer does not depend on the working directory.
bool isInstalled(const QString &program) {
    const QFileInfo file(program);
    return file.isAbsolute() && file.isFile() && file.isExecutable();
}

bool addRecord(const QString &program, const QString &record, const QByteArray &text, QString *error) {
    return run(program, {QStringLiteral("-a"), record}, text, error);
}

bool deleteRecord(const QString &program, const QString &record, QString *error) {
    return run(program, {QStringLiteral("-d"), record}, {}, error);
}

} // namespace resolvconf
