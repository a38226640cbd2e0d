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
QStringList inTree(const QString &directory, const QStringList &secrets);
QStringList inCommandLines(const QList<qint64> &pids, const QStringList &secrets);

} // namespace SecretScan
