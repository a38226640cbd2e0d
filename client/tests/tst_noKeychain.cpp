#include "components/preferenceStore.h"
#include "model/Info.h"
#include "testSupport.h"

#include <QTest>

using namespace TestSupport;

// Runs with no reachable D-Bus session, so no keychain is usable: the client runs on, writes no
// secret in plaintext, and the session is simply not remembered.
class TestNoKeychain : public QObject {
    Q_OBJECT

private slots:
    void sessionIsNotRememberedAndNothingIsInPlaintext()
    {
        const QString scope = uniqueScope(QStringLiteral("nokeychain"));
        startProcess(freshSettings(scope));
        InfoModel::username = "bob";
        InfoModel::password = "never-in-plaintext";
        InfoModel::tenantCode = "acme";
        InfoModel::token = "token-never-in-plaintext";
        InfoModel::saveLoginSuccInfoMsg();
        QVERIFY(waitUntil([&] { return run(PreferenceStore::handle())->string("SPKey_TENANTCODE").has_value(); }));
        QTest::qWait(300); // the two keychain writes fail after the tenant code is stored
        stopProcess();
        const QByteArray onDisk = preferenceFileText(scope);
        QVERIFY(onDisk.contains("SPKey_USERNAME=bob"));
        QVERIFY2(!onDisk.contains("never-in-plaintext") && !onDisk.contains("SPKey_PASSWORD") &&
                     !onDisk.contains("SPKey_TOKEN"),
                 onDisk.constData());

        startProcess(freshSettings(scope));
        InfoModel model;
        run(model.init());
        QCOMPARE(InfoModel::initialRoute, QStringLiteral("/login"));
        QCOMPARE(InfoModel::username, QStringLiteral("bob"));
        QVERIFY(InfoModel::token.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNoKeychain)
#include "tst_noKeychain.moc"
