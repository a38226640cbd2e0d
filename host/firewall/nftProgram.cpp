/*
 * Runs nft as a child process and blocks until it ends or a timeout passes. The three public
 * functions differ only in arguments and input; runNft does the work and counts nothing but a
 * normal exit with code 0 as success.
 */
#include "nftProgram.h"

#include "nftRuleset.h"

#include <QProcess>

namespace nftProgram {

namespace {

constexpr int kNftTimeoutMs = 10000;
constexpr qsizetype kMaxQuotedOutput = 300;

// Writes to error only on failure, and without a null check, so callers must pass a string.
bool runNft(const QString &program, const QStringList &arguments, const QString &input, QString *error) {
    QProcess nft;
    nft.setProcessChannelMode(QProcess::MergedChannels);
    nft.start(program, arguments);
    bool finished = nft.waitForStarted(kNftTimeoutMs);
    if (finished) {
        nft.write(input.toUtf8());
        // With "-f -" nft reads its input up to the end, so the channel must be closed before
        // waiting.
        nft.closeWriteChannel();
        finished = nft.waitForFinished(kNftTimeoutMs);
    }
    if (!finished) {
        // A process that is not running here failed to start, for example because the program is
        // missing; one still running used up its time.
        const QString why = nft.state() == QProcess::NotRunning ? nft.errorString()
                                                                : QStringLiteral("it did not finish in time");
        nft.kill();
        nft.waitForFinished(1000);
        *error = QStringLiteral("nft: %1").arg(why);
        return false;
    }
    if (nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0)
        return true;
    *error = QStringLiteral("nft refused it: %1")
                 .arg(QString::fromLocal8Bit(nft.readAll().left(kMaxQuotedOutput)).simplified());
    return false;
}

} // namespace

bool load(const QString &program, const QString &text, QString *error) {
    return runNft(program, {QStringLiteral("-f"), QStringLiteral("-")}, text, error);
}

bool check(const QString &program, const QString &text, QString *error) {
    return runNft(program, {QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("-")}, text, error);
}

bool tableExists(const QString &program) {
    QString ignored;
    // The table constant holds family and name in one string, and nft needs them as two arguments.
    return runNft(program,
                  QStringList{QStringLiteral("list"), QStringLiteral("table")} + kNftTable.split(u' '), {},
                  &ignored);
}

} // namespace nftProgram
