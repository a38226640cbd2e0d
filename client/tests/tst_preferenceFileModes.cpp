#include "components/logManager.h"
#include "components/preferenceStore.h"
#include "requiredComponent.h"
#include "testSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace TestSupport;

namespace {

mode_t modeOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 07777;
    }
    return info.st_mode & 07777;
}

} // namespace

// The preference file holds the account name, the server and the local log: after a real write,
// by the event loop or on a stop, only the user can read it, whatever the umask of the process and
// whatever mode an older file had; a mode that is already stricter stays.
class TestPreferenceFileModes : public QObject {
    Q_OBJECT

private slots:
    void writesLeaveTheFileToTheUser_data() {
        QTest::addColumn<int>("folderBefore"); // -1: no folder yet
        QTest::addColumn<int>("fileBefore");   // -1: no file yet
        QTest::addColumn<bool>("writeOnStop"); // else the event loop writes by itself
        QTest::addColumn<int>("folderAfter");
        QTest::addColumn<int>("fileAfter");
        QTest::newRow("new folder and file, event loop write") << -1 << -1 << false << 0700 << 0600;
        QTest::newRow("new folder and file, write on stop") << -1 << -1 << true << 0700 << 0600;
        QTest::newRow("older world-readable file") << 0755 << 0644 << false << 0700 << 0600;
        QTest::newRow("older group-writable file, write on stop") << 0775 << 0666 << true << 0700 << 0600;
        QTest::newRow("stricter modes stay") << 0500 << 0400 << false << 0500 << 0400;
    }
    void writesLeaveTheFileToTheUser() {
        QFETCH(int, folderBefore);
        QFETCH(int, fileBefore);
        QFETCH(bool, writeOnStop);
        QFETCH(int, folderAfter);
        QFETCH(int, fileAfter);
        // Through a read-only folder and file only root's writes pass.
        const bool writableByUser = folderBefore < 0 || (folderBefore & 0200) != 0;
        ORBISGATE_REQUIRE_COMPONENT(
            writableByUser || ::geteuid() == 0
                ? QString()
                : QStringLiteral("needs root to write through a read-only folder and file"));

        const QString scope = uniqueScope(QStringLiteral("modes"));
        // Found before the store opens: a second QSettings on the same file would write the
        // store's pending values itself, past the store.
        const QString file = preferenceFile(scope);
        const auto fileText = [&] {
            QFile read(file);
            return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
        };
        const QString folder = QFileInfo(file).absolutePath();
        if (folderBefore >= 0) {
            QVERIFY(QDir().mkpath(folder));
            if (fileBefore >= 0) {
                QFile old(file);
                QVERIFY(old.open(QIODevice::WriteOnly));
                old.write("[General]\nSPKey_USERNAME=old\n");
                old.close();
                QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileBefore)), 0);
            }
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderBefore)), 0);
        }
        const mode_t previousMask = ::umask(0); // the loosest a desktop session could hand over
        startProcess(freshSettings(scope));
        LogManager::info(QStringLiteral("a line of the local log"));
        run(PreferenceStore::handle())->setString(QStringLiteral("SPKey_USERNAME"), QStringLiteral("demo"));
        if (writeOnStop) {
            stopProcess();
        } else {
            QVERIFY(waitUntil([&] {
                const QByteArray text = fileText();
                return text.contains("SPKey_USERNAME=demo") && text.contains("a line of the local log");
            }));
        }
        ::umask(previousMask);
        QVERIFY(fileText().contains("SPKey_USERNAME=demo"));
        QCOMPARE(modeOf(folder), mode_t(folderAfter));
        QCOMPARE(modeOf(file), mode_t(fileAfter));
        // Nothing else QSettings left beside the file (its lock) is open to others.
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            QVERIFY2((modeOf(entry.absoluteFilePath()) & 077) == 0, qPrintable(entry.fileName()));
        }
        stopProcess();
    }
};

QTEST_MAIN(TestPreferenceFileModes)
#include "tst_preferenceFileModes.moc"
