// The secret scanner the road's tests rely on: it finds a secret in each encoding it may leak
// in, and a scan of a folder that lacks the files it was meant to read does not pass as clean.

#include "secretScan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// UTF-8 "o?>ü\"x": its base64 forms hold '+' and '-', its JSON form a backslash.
const QString kSecret = QStringLiteral("o?>\u00fc\"x");
// Files of a fixture folder: path relative to the folder, content.
using Files = QList<QPair<QString, QByteArray>>;

// Creates the parent folders first, so nested fixture paths work. A folder that could not be made
// shows up as a failed open, and a short write returns false. Empty content succeeds, since 0
// bytes written equals size 0.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

class TestE2eSecretScan : public QObject {
    Q_OBJECT
private slots:
    void findsEachEncoding_data();
    void findsEachEncoding();
    void treeScan_data();
    void treeScan();
};

void TestE2eSecretScan::findsEachEncoding_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("found");
    QTest::newRow("UTF-8") << QByteArray("o?>\xc3\xbc\"x") << true;
    // The length is given because the text holds zero bytes, at which the constructor would
    // otherwise stop: 6 characters of 2 bytes each make 12.
    QTest::newRow("UTF-16") << QByteArray("o\0?\0>\0\xfc\0\"\0x\0", 12) << true;
    QTest::newRow("base64") << QByteArray("bz8+w7wieA==") << true;
    // The same bytes as in the row above, with '+' turned into '-' and the two '=' dropped.
    QTest::newRow("base64url, unpadded") << QByteArray("bz8-w7wieA") << true;
    QTest::newRow("percent encoding") << QByteArray("o%3F%3E%C3%BC%22x") << true;
    QTest::newRow("hex") << QByteArray("6f3f3ec3bc2278") << true;
    QTest::newRow("JSON string") << QByteArray("o?>\xc3\xbc\\\"x") << true;
    // Only the last character differs, so a scanner that matched on a mere prefix would fail here.
    QTest::newRow("another text") << QByteArray("o?>\xc3\xbc\"y") << false;
}

void TestE2eSecretScan::findsEachEncoding() {
    QFETCH(QByteArray, form);
    QFETCH(bool, found);
    const QByteArray bytes = QByteArray("before ") + form + QByteArray(" after");
    // The secret is second in the list, so a hit must name index 1; this shows that the scanner
    // reports the secret that matched and not just the first one.
    const QStringList hits =
        SecretScan::inBytes(QStringLiteral("sample"), bytes, {QStringLiteral("other"), kSecret});
    QCOMPARE(!hits.isEmpty(), found);
    if (found) {
        QVERIFY2(hits.constFirst().startsWith(QStringLiteral("sample: secret 1 ")),
                 qPrintable(hits.join('\n')));
    }
}

void TestE2eSecretScan::treeScan_data() {
    // The folder's files, and what the scan must report.
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<int>("leaks");
    const QPair<QString, QByteArray> prefs{QStringLiteral("cfg/app.conf"), "[General]\nlang=en\n"};
    const QPair<QString, QByteArray> data{QStringLiteral("data.sqlite"), "rows"};
    QTest::newRow("a folder without the files")
        << Files{{QStringLiteral("other.txt"), "x"}}
        << QStringList{QStringLiteral("cfg/app.conf: not found"), QStringLiteral("data.sqlite: not found")}
        << 0;
    // An empty file is reported in the missing list although it exists, yet it still counts as
    // read: treeScan expects 2 files read here.
    QTest::newRow("an empty file") << Files{prefs, {QStringLiteral("data.sqlite"), ""}}
                                   << QStringList{QStringLiteral("data.sqlite: empty")} << 0;
    QTest::newRow("all files, clean") << Files{prefs, data} << QStringList{} << 0;
    // The leak sits in a hidden file two folders down that is not on the required list, so the
    // scan has to cover the whole tree.
    QTest::newRow("all files, secret in hex in a nested file")
        << Files{prefs, data, {QStringLiteral("a/b/.hidden"), "token=6f3f3ec3bc2278"}} << QStringList{} << 1;
    // A required file is also part of the tree, but its leak must be reported once, not twice.
    QTest::newRow("a file the scan must read holds the secret")
        << Files{{QStringLiteral("cfg/app.conf"), "pw=o?>\xc3\xbc\"x"}, data} << QStringList{} << 1;
}

void TestE2eSecretScan::treeScan() {
    QFETCH(Files, files);
    QFETCH(QStringList, missing);
    QFETCH(int, leaks);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const auto &[path, bytes] : files) {
        QVERIFY(writeFile(dir.filePath(path), bytes));
    }
    const SecretScan::TreeScan scan = SecretScan::inTree(
        dir.path(), {QStringLiteral("cfg/app.conf"), QStringLiteral("data.sqlite")}, {kSecret});
    QStringList missingNames;
    for (const QString &entry : scan.missing) {
        // Keeps the part before the first " in ", so that "data.sqlite: empty" can be compared
        // without the rest of the entry.
        missingNames << entry.section(QStringLiteral(" in "), 0, 0);
    }
    QCOMPARE(missingNames, missing);
    QCOMPARE(scan.leaks.size(), leaks);
    // Every fixture file must have been read, required or not, so a leak count of 0 cannot come
    // from skipped files.
    QCOMPARE(scan.read.size(), files.size());
}

QTEST_GUILESS_MAIN(TestE2eSecretScan)
#include "tst_e2eSecretScan.moc"
