#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Looks for secrets where they must never be: files, command lines and console output. Each
// secret is searched in the encodings it could leak in (plain UTF-8, UTF-16, base64, percent
// and hex encoding, JSON escaping).
namespace SecretScan {

QList<QByteArray> encodings(const QString &secret);

// "<where>: <which form>" for each place that holds one of the secrets.
QStringList inBytes(const QString &where, const QByteArray &bytes, const QStringList &secrets);
QStringList inCommandLines(const QList<qint64> &pids, const QStringList &secrets);

// A scan of a folder: the secrets found in its files, and the files it was meant to read
// (paths relative to the folder) that it did not find, or found empty. A scan that missed one
// of them proves nothing about that file: the caller must treat it as a failure.
struct TreeScan {
    QStringList leaks;
    QStringList missing;
    QStringList read; // every file read, relative to the folder
};
TreeScan inTree(const QString &directory, const QStringList &expectedFiles, const QStringList &secrets);

} // namespace SecretScan
