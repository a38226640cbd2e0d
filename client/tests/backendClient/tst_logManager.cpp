/*
 * Writes entries through LogManager and reads them back with getLogList to check their text, their
 * order and the trimming of old ones. Logging calls return before the entry can be relied on to be
 * stored, so the tests poll with waitUntil before they compare. Every test function or data row
 * starts on its own scope, which burstKeepsCallOrderThroughTheCap reuses to read the same log
 * after a restart.
 */
#include "components/api.h"
#include "components/logManager.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "testSupport.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;

// The local log in the real preference store: its entry format to the character, the cap, and the
// order of entries written in one burst.
class TestLogManager : public QObject {
    Q_OBJECT

    QString scope;

    QStringList logList() { return run(LogManager::getLogList()); }
    // Puts entries straight into the stored list, bypassing LogManager, so a test can begin at an
    // exact count. They have no header, which makes contentOf return an empty string for them.
    void storeEntries(int count) {
        QStringList entries;
        for (int i = 0; i < count; ++i) {
            entries << QStringLiteral("old %1").arg(i);
        }
        run(PreferenceStore::handle())->setStringList(QStringLiteral("SPKey_FLUTTERLOG"), entries);
    }
    // The text an entry carries after its header.
    static QString contentOf(const QString &entry) {
        // Takes everything after the first separator, so content that spans several lines comes
        // back whole.
        return entry.section(QStringLiteral("\nContent-->\n"), 1);
    }
    // The content of the newest entry, or nothing while there is none.
    QString newestContent() {
        const QStringList list = logList();
        return list.isEmpty() ? QString() : contentOf(list.constLast());
    }

private slots:
    void init() {
        scope = uniqueScope(QStringLiteral("log"));
        startProcess(freshSettings(scope));
        // The header of each entry quotes this value, and the pattern in entryFormatToTheCharacter
        // expects exactly this text.
        InfoModel::sysVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    }

    void entryFormatToTheCharacter() {
        QVERIFY(logList().isEmpty());
        LogManager::info(QStringLiteral("开始通知native端连接vpn"));
        QVERIFY(waitUntil([&] { return logList().size() == 1; }));
        const QString entry = logList().constFirst();
        // Anchored at both ends, so extra text before the date or after the content fails the
        // match.
        static const QRegularExpression format(
            QStringLiteral("^Date：\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.(\\d{3}|\\d{6})\\nSysVersion: "
                           "Debian GNU/Linux 12 "
                           "\\(bookworm\\)\\nContent-->\\n开始通知native端连接vpn$"));
        QVERIFY2(format.match(entry).hasMatch(), qPrintable(entry));
        // The stamp is local time, within a few seconds of now.
        const QDateTime stamp =
            QDateTime::fromString(entry.mid(5, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // "Date：" is five characters, the full-width colon counting as one, so the 19 characters
        // of the stamp begin at index 5.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 5);
        // The microsecond digits appear exactly when they are not zero.
        const QString fraction = entry.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('.'), 1);
        // For example, 120 ms with no microseconds must read .120 and not .120000, while 120 ms
        // and 45 µs reads .120045.
        QVERIFY(fraction.size() == 3 || (fraction.size() == 6 && !fraction.endsWith(QLatin1String("000"))));
    }

    void capDropsTheTenOldest_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("firstLeft");
        QTest::newRow("empty store") << 0 << 1 << "";
        // The list may reach 200 with nothing dropped.
        QTest::newRow("199 plus one") << 199 << 200 << "old 0";
        // A full list loses its ten oldest before the new entry is added: 200 - 10 + 1 = 191, with
        // "old 10" now first.
        QTest::newRow("200 plus one") << 200 << 191 << "old 10";
    }
    void capDropsTheTenOldest() {
        QFETCH(int, stored);
        QFETCH(int, after);
        QFETCH(QString, firstLeft);
        storeEntries(stored);
        LogManager::info(QStringLiteral("newest"));
        // Waits for the content and not for a size, since the size can go down as well as up. The
        // seeded entries yield an empty string here and cannot end the wait early.
        QVERIFY(waitUntil([&] { return newestContent() == QLatin1String("newest"); }));
        const QStringList list = logList();
        QCOMPARE(list.size(), after);
        // An empty firstLeft marks the row that has no older entry to look for.
        if (!firstLeft.isEmpty()) {
            QCOMPARE(list.constFirst(), firstLeft);
        }
    }

    // Going by the rows above, entry 200 cuts the list to 191, entry 209 fills it to 200 again,
    // and so on every ten entries, which would leave 250 to 449 at the end. The test itself asks
    // just for a size within the cap and for numbers that rise by one, so a lost, doubled or
    // swapped entry fails it.
    void burstKeepsCallOrderThroughTheCap() {
        for (int i = 0; i < 450; ++i) {
            LogManager::info(QString::number(i));
        }
        QVERIFY(waitUntil([&] { return newestContent() == QLatin1String("449"); }));
        const QStringList list = logList();
        QVERIFY(list.size() <= LogManager::cap);
        for (int i = 1; i < list.size(); ++i) {
            QCOMPARE(contentOf(list[i]).toInt(), contentOf(list[i - 1]).toInt() + 1);
        }
        // And it is on the disk, in the same order, after a restart.
        stopProcess();
        // The same scope is passed again, so this start has to find the entries stored before the
        // stop.
        startProcess(freshSettings(scope));
        QCOMPARE(logList(), list);
    }

    // The rows fix where each piece comes from. Without an answer, everything but the description
    // is the word null. The code is the HTTP status for the 404, even though its body says 0, and
    // the body's own code for a 200, or null if the body has none. Trace ids are listed in
    // brackets, joined by a comma and a space.
    void requestEntryPieces_data() {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("traceIds");
        QTest::addColumn<QString>("expected");
        const QString base = QStringLiteral("https://localhost:8443/proxy/quillora");
        QTest::newRow("no answer")
            << false << 0 << QByteArray() << QList<QByteArray>{}
            << "description：登录接口\nbaseUrl：null\npath：null\nmethod：null\ntraceId：null"
               "\ncode：null\nstatusCode：null";
        QTest::newRow("404 gives the status as code")
            << true << 404 << QByteArray(R"({"code":0})") << QList<QByteArray>{"t-1"}
            << "description：登录接口\nbaseUrl：" + base +
                   "\npath：/api/vpn-users/public/auth/"
                   "login\nmethod：POST\ntraceId：[t-1]\ncode：404\nstatusCode：404";
        QTest::newRow("200 gives the body code")
            << true << 200 << QByteArray(R"({"code":500117,"msg":"x"})") << QList<QByteArray>{"a", "b"}
            << "description：登录接口\nbaseUrl：" + base +
                   "\npath：/api/vpn-users/public/auth/login\nmethod：POST\ntraceId：[a, "
                   "b]\ncode：500117\nstatusCode：200";
        QTest::newRow("200 without code, no trace id")
            << true << 200 << QByteArray(R"({"msg":"x"})") << QList<QByteArray>{}
            << "description：登录接口\nbaseUrl：" + base +
                   "\npath：/api/vpn-users/public/auth/"
                   "login\nmethod：POST\ntraceId：null\ncode：null\nstatusCode：200";
    }
    void requestEntryPieces() {
        QFETCH(bool, answered);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, traceIds);
        QFETCH(QString, expected);
        ApiAnswer answer;
        answer.statusCode = status;
        answer.body = QJsonDocument::fromJson(body).object();
        // One header per id, all under the same name, so the row with a and b checks that repeated
        // headers are gathered into a single list.
        for (const QByteArray &id : traceIds) {
            answer.headers.append({QByteArrayLiteral("TraceId"), id});
        }
        answer.baseUrl = QStringLiteral("https://localhost:8443/proxy/quillora");
        answer.path = QStringLiteral("/api/vpn-users/public/auth/login");
        answer.method = QStringLiteral("POST");
        // A null pointer stands for a request that got no answer; the fields filled in above are
        // then unused.
        LogManager::http(answered ? &answer : nullptr, QStringLiteral("登录接口"));
        QVERIFY(waitUntil([&] { return logList().size() == 1; }));
        QCOMPARE(contentOf(logList().constFirst()), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogManager)
#include "tst_logManager.moc"
