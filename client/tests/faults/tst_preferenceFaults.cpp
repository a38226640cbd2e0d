#include "components/logManager.h"
#include "components/pendingSaves.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "model/Language.h"
#include "myApp.h"
#include "testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// How the preference file is broken before the client starts.
enum class Damage { Content, FileIsAFolder, FolderIsAFile, ReadOnlyFile };

QByteArray garbage() {
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i) {
        bytes.append(char((i * 7919 + 13) % 256));
    }
    return bytes + "\n[General\n=\\\n@Variant(\\0\\0\\0\\x7f\n";
}

// Root's writes ignore permissions, so its read-only file is a read-only bind mount, made in a
// mount namespace of this process alone. The namespace is entered before main, while the process
// has one thread, so every thread the client starts later shares it.
struct PrivateMountNamespace {
    bool ok = false;
    PrivateMountNamespace() {
        if (geteuid() == 0) {
            ok = ::unshare(CLONE_NEWNS) == 0 &&
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }
    }
} g_privateMounts;

class ReadOnlyBindMount {
public:
    explicit ReadOnlyBindMount(const QString &path) : m_path(QFile::encodeName(path)) {
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_error = QStringLiteral("bind mount: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        if (::mount(nullptr, m_path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            m_error = QStringLiteral("read-only remount: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    ~ReadOnlyBindMount() {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool ok() const { return m_mounted && m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};

} // namespace

// The preference file unreadable, unwritable or holding nonsense: the client still starts on the
// login screen with defaults for what it cannot read, keeps what it can, and later saves neither
// throw nor take it down.
class TestPreferenceFaults : public QObject {
    Q_OBJECT

    QString scope;
    std::unique_ptr<ReadOnlyBindMount> readOnlyMount;

    void restart() { startProcess(freshSettings(scope)); }

    std::unique_ptr<RootView> startedOnLogin() {
        auto view = loadRootView();
        view->state->initState();
        [&] {
            QVERIFY(waitUntil([&] { return view->currentPage() != nullptr; }));
            QCOMPARE(view->currentPage()->objectName(), QStringLiteral("/login"));
        }();
        return view;
    }

    // Saves what a session saves: the login form, the language, the chosen server, a log entry.
    static void saveEverything(LanguageModel &language) {
        InfoModel::username = QStringLiteral("carol");
        InfoModel::tenantCode = QStringLiteral("corp");
        InfoModel::isRemember = true;
        InfoModel::saveLoginSuccInfoMsg();
        Language::lang = QStringLiteral("zh");
        run(language.switchLocale());
        LogManager::info(QStringLiteral("saved after a damaged start"));
        PreferenceStore *prefs = run(PreferenceStore::handle());
        prefs->setString(QStringLiteral("SPKey_SERVER"), QStringLiteral("fra.example"));
        // The sign-in's save runs on its own; over a file of megabytes, under a sanitizer, it takes a while.
        QVERIFY(waitUntil([] { return PendingSaves::count() == 0; }, std::chrono::seconds(60)));
        QCOMPARE(run(PreferenceStore::handle())->string("SPKey_TENANTCODE"), std::optional<QString>("corp"));
    }

private slots:
    void init() {
        scope = uniqueScope(QStringLiteral("prefs"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void cleanup() {
        readOnlyMount.reset();
        const QFileInfo file(preferenceFile(scope));
        QFile::setPermissions(file.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner);
        QDir(file.absoluteFilePath()).removeRecursively();
        QFile::remove(file.absolutePath());
        QDir(file.absolutePath()).removeRecursively();
    }

    void damagedFileStartsWithDefaultsAndSavesLater_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("username"); // what is still read from it
        QTest::addColumn<QString>("lang");
        const QByteArray huge(8 * 1024 * 1024, 'a');
        QTest::newRow("garbage bytes") << garbage() << ""
                                       << "en";
        QTest::newRow("empty") << QByteArray() << ""
                               << "en";
        QTest::newRow("truncated in a value")
            << QByteArray(
                   "[General]\nSPKey_USERNAME=bob\nSPKey_LOCALE=zh\nSPKey_FLUTTERLOG=@Variant(\\0\\0\\0\\x")
            << "bob"
            << "zh";
        QTest::newRow("truncated in a key")
            << QByteArray("[General]\nSPKey_USERNAME=bob\nSPKey_ISREM") << "bob"
            << "en";
        QTest::newRow("wrong type for every key")
            << QByteArray("[General]\nSPKey_USERNAME=@Rect(1 2 3 4)\nSPKey_TENANTCODE=@Size(1 2)\n"
                          "SPKey_ISREMEMBER=perhaps\nSPKey_LOCALE=1, 2, 3\nSPKey_SERVER=@Point(1 2)\n"
                          "SPKey_AUTOCONNECT=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1)\nSPKey_FLUTTERLOG=@"
                          "ByteArray(\\xff\\xfe)\n"
                          "SPKey_PASSWORD=@Variant(\\xff\\xff\\xff\\xff)\nSPKey_TOKEN=@Point(3 4)\n")
            << ""
            << "zh";
        QTest::newRow("huge values") << QByteArray("[General]\nSPKey_USERNAME=bob\nSPKey_TENANTCODE=" + huge +
                                                   "\nSPKey_FLUTTERLOG=" + huge + "\nSPKey_LOCALE=" + huge +
                                                   "\n")
                                     << "bob"
                                     << "zh";
    }
    void damagedFileStartsWithDefaultsAndSavesLater() {
        QFETCH(QByteArray, content);
        QFETCH(QString, username);
        QFETCH(QString, lang);
        QVERIFY(QDir().mkpath(QFileInfo(preferenceFile(scope)).absolutePath()));
        QFile file(preferenceFile(scope));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        restart();
        {
            auto view = startedOnLogin();
            QCOMPARE(Language::lang, lang);
            QCOMPARE(InfoModel::username, username);
            QVERIFY(InfoModel::token.isEmpty() && InfoModel::password.isEmpty());
            saveEverything(*view->state->languageModel());
        }
        stopProcess();

        // What was saved after the damaged start is there on the next start.
        restart();
        auto view = startedOnLogin();
        QCOMPARE(InfoModel::username, QStringLiteral("carol"));
        QCOMPARE(InfoModel::tenantCode, QStringLiteral("corp"));
        QCOMPARE(run(PreferenceStore::handle())->boolean("SPKey_ISREMEMBER"), true);
        QCOMPARE(Language::lang, QStringLiteral("en"));
        QCOMPARE(run(PreferenceStore::handle())->string("SPKey_SERVER"), QStringLiteral("fra.example"));
        QVERIFY(run(LogManager::getLogList()).join('\n').contains("saved after a damaged start"));
    }

    void unwritableFileStartsAndKeepsTheSessionsValues_data() {
        QTest::addColumn<int>("damage");
        QTest::newRow("the file's path is a folder") << int(Damage::FileIsAFolder);
        QTest::newRow("the folder's path is a file") << int(Damage::FolderIsAFile);
        QTest::newRow("read-only file") << int(Damage::ReadOnlyFile);
    }
    void unwritableFileStartsAndKeepsTheSessionsValues() {
        QFETCH(int, damage);
        const QFileInfo file(preferenceFile(scope));
        QVERIFY(QDir().mkpath(QFileInfo(file.absolutePath()).absolutePath()));
        QString remembered;
        switch (Damage(damage)) {
        case Damage::FileIsAFolder:
            QVERIFY(QDir().mkpath(file.absoluteFilePath()));
            break;
        case Damage::FolderIsAFile: {
            QFile blocker(file.absolutePath());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            break;
        }
        case Damage::ReadOnlyFile: {
            restart();
            run(PreferenceStore::handle())->setString("SPKey_USERNAME", "bob");
            stopProcess();
            QVERIFY(QFile::setPermissions(file.absoluteFilePath(), QFile::ReadOwner));
            // Permissions do not stop the superuser; a read-only mount of the file does.
            if (geteuid() == 0) {
                QVERIFY2(g_privateMounts.ok, "no private mount namespace for this test");
                readOnlyMount = std::make_unique<ReadOnlyBindMount>(file.absoluteFilePath());
                QVERIFY2(readOnlyMount->ok(), qPrintable(readOnlyMount->error()));
                QFile probe(file.absoluteFilePath());
                QVERIFY(!probe.open(QIODevice::Append));
            }
            remembered = QStringLiteral("bob");
            break;
        }
        case Damage::Content:
            break;
        }

        restart();
        {
            auto view = startedOnLogin();
            QCOMPARE(InfoModel::username, remembered);
            QCOMPARE(Language::lang, QStringLiteral("en"));
            saveEverything(*view->state->languageModel());
            // The session goes on with what it saved, though the disk does not take it.
            QCOMPARE(run(PreferenceStore::handle())->string("SPKey_USERNAME"), QStringLiteral("carol"));
            QCOMPARE(Language::lang, QStringLiteral("en"));
            QVERIFY(
                waitUntil([] { return run(LogManager::getLogList()).join('\n').contains("damaged start"); }));
        }
        stopProcess();

        // The disk still holds what was there before: the next process reads it. (A start within
        // this process would be served from QSettings' in-process cache of the unsaved changes.)
        if (remembered.isEmpty()) {
            QVERIFY(!QFileInfo(file.absoluteFilePath()).isFile());
            restart();
            auto view = startedOnLogin();
            QCOMPARE(InfoModel::username, QString());
        } else {
            QFile onDisk(file.absoluteFilePath());
            QVERIFY(onDisk.open(QIODevice::ReadOnly));
            const QByteArray saved = onDisk.readAll();
            QVERIFY2(saved.contains("SPKey_USERNAME=" + remembered.toUtf8()), saved.constData());
            QVERIFY2(!saved.contains("carol"), saved.constData());
        }
    }
};

QTEST_MAIN(TestPreferenceFaults)
#include "tst_preferenceFaults.moc"
