/*
 * Searches bytes for secrets in several encoded forms and reports each hit as text. inBytes does
 * the matching for a buffer, while inTree and inCommandLines only fetch bytes from files and from
 * /proc and pass them to it. Empty lists mean no findings, but for a tree that holds only if
 * missing is empty as well.
 */
#include "secretScan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace SecretScan {

QList<QByteArray> encodings(const QString &secret) {
    const QByteArray utf8 = secret.toUtf8();
    // The array wrapper makes the secret a valid document: ab becomes ["ab"], 6 bytes, and taking
    // 2 bytes from offset 2 gives ab back with any JSON escapes kept.
    const QByteArray json = QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact);
    QList<QByteArray> forms = {
        utf8,
        QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2),
        utf8.toBase64(),
        utf8.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
        QUrl::toPercentEncoding(secret),
        utf8.toHex(),
        json.mid(2, json.size() - 4), // the text between ["  and "]
    };
    // Sorting brings equal forms together for unique. A secret of plain letters and digits has the
    // same UTF-8, percent and JSON form, which would otherwise be reported three times. The
    // encoding number in a report is therefore a position in this sorted list, not in the one
    // above.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

QStringList inBytes(const QString &where, const QByteArray &bytes, const QStringList &secrets) {
    QStringList hits;
    for (const QString &secret : secrets) {
        const QList<QByteArray> forms = encodings(secret);
        for (qsizetype i = 0; i < forms.size(); ++i) {
            // An empty form is skipped because contains finds an empty array in any bytes, so an
            // empty secret would match everywhere.
            if (!forms[i].isEmpty() && bytes.contains(forms[i])) {
                // The secret is named by its position in the list, so the report does not repeat
                // its text.
                hits << QStringLiteral("%1: secret %2 in encoding %3")
                            .arg(where)
                            .arg(secrets.indexOf(secret))
                            .arg(i);
            }
        }
    }
    return hits;
}

TreeScan inTree(const QString &directory, const QStringList &expectedFiles, const QStringList &secrets) {
    TreeScan scan;
    const QDir root(directory);
    // Hidden is needed to reach files under dot folders such as .config; symbolic links are not
    // followed.
    QDirIterator files(directory, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    QStringList nonEmpty;
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that cannot be opened is left out of read, so an expected one is reported below
        // as not found.
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const QString relative = root.relativeFilePath(file.fileName());
            scan.read << relative;
            if (!bytes.isEmpty()) {
                nonEmpty << relative;
            }
            scan.leaks << inBytes(file.fileName(), bytes, secrets);
        }
    }
    for (const QString &expected : expectedFiles) {
        if (!scan.read.contains(expected)) {
            scan.missing << QStringLiteral("%1: not found in %2").arg(expected, directory);
        } else if (!nonEmpty.contains(expected)) {
            scan.missing << QStringLiteral("%1: empty in %2").arg(expected, directory);
        }
    }
    return scan;
}

QStringList inCommandLines(const QList<qint64> &pids, const QStringList &secrets) {
    QStringList hits;
    for (const qint64 pid : pids) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process that has ended has no such file and adds no hit.
        if (cmdline.open(QIODevice::ReadOnly)) {
            hits << inBytes(QStringLiteral("argv of PID %1").arg(pid), cmdline.readAll(), secrets);
        }
    }
    return hits;
}

} // namespace SecretScan
