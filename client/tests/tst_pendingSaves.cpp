#include "components/async.h"
#include "components/credentialStore.h"
#include "components/durations.h"
#include "components/pendingSaves.h"
#include "model/Info.h"
#include "testSupport.h"

#include <QTest>
#include <QTimer>

using namespace TestSupport;
using namespace std::chrono_literals;

// Stopping the client waits for the saves under way, against the real stores (gnome-keyring's
// Secret Service and an INI preference file), as a stop right after a sign-in meets them.
class TestPendingSaves : public QObject {
    Q_OBJECT

    QString scope;
    // How long a test waits at most for a stop that must come, on a busy machine.
    static constexpr std::chrono::seconds kNoStopLimit{20};

    // Waits as a stop does; true once `then` ran.
    static bool drain(std::chrono::milliseconds limit, const std::function<void()> &then) {
        bool ran = false;
        PendingSaves::whenDrained(limit, [&] {
            then();
            ran = true;
        });
        return waitUntil([&] { return ran; }, kNoStopLimit);
    }

private slots:
    void init() {
        scope = uniqueScope(QStringLiteral("saves"));
        startProcess(freshSettings(scope));
    }

    void aStopWaitsForTheWholeSignInSave() {
        InfoModel::username = QStringLiteral("alice");
        InfoModel::password = QStringLiteral("pw-for-the-keychain");
        InfoModel::tenantCode = QStringLiteral("acme");
        InfoModel::token = QStringLiteral("token-for-the-keychain");
        InfoModel::isRemember = true;
        // Fire and forget, as the login screen saves it: two keychain writes with preference
        // writes before and between them.
        InfoModel::saveLoginSuccInfoMsg();
        QVERIFY(PendingSaves::count() > 0);
        QVERIFY(drain(Durations::savesOnStop, [] { QCOMPARE(PendingSaves::count(), 0); }));

        // What the next process finds.
        stopProcess();
        startProcess(freshSettings(scope));
        InfoModel model;
        run(model.init());
        QCOMPARE(InfoModel::initialRoute, QStringLiteral("/connect"));
        QCOMPARE(InfoModel::username, QStringLiteral("alice"));
        QCOMPARE(InfoModel::tenantCode, QStringLiteral("acme"));
        QCOMPARE(InfoModel::password, QStringLiteral("pw-for-the-keychain"));
        QCOMPARE(InfoModel::token, QStringLiteral("token-for-the-keychain"));
    }

    void aKeychainWriteHoldsTheStopUntilItIsStored() {
        bool stored = false;
        Async::startDetached(
            [](bool &done) -> QCoro::Task<> {
                done = co_await CredentialStore::write(QStringLiteral("key"), QStringLiteral("value"));
            }(stored),
            "write");
        QVERIFY(!stored);
        bool storedWhenDrained = false;
        QVERIFY(drain(Durations::savesOnStop, [&] { storedWhenDrained = stored; }));
        QVERIFY(storedWhenDrained);
        QCOMPARE(run(CredentialStore::read(QStringLiteral("key"))),
                 std::optional<QString>(QStringLiteral("value")));
    }

    void withNothingUnderWayTheStopGoesOnNextTurn() {
        bool ran = false;
        PendingSaves::whenDrained(5s, [&] { ran = true; });
        QVERIFY(!ran); // never from inside the caller, whose own save may be about to start
        QVERIFY(waitUntil([&] { return ran; }));
    }

    // The stop goes on at the limit although the save never ends, and not before: a timer of a
    // third of the limit, started after it, fires first.
    void aSaveThatNeverEndsHoldsTheStopOnlyUntilTheLimit() {
        const PendingSaves::Hold stuck;
        QStringList order;
        constexpr std::chrono::milliseconds kHoldLimit = 600ms;
        PendingSaves::whenDrained(kHoldLimit, [&] { order << QStringLiteral("stop"); });
        QTimer::singleShot(kHoldLimit / 3, Qt::PreciseTimer,
                           [&] { order << QStringLiteral("third of the limit"); });
        QVERIFY(waitUntil([&] { return order.size() == 2; }, kNoStopLimit));
        QCOMPARE(order, (QStringList{QStringLiteral("third of the limit"), QStringLiteral("stop")}));
        QCOMPARE(PendingSaves::count(), 1);
    }
};

QTEST_MAIN(TestPendingSaves)
#include "tst_pendingSaves.moc"
