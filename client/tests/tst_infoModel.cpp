/*
 * Checks how the client's state is saved, loaded and dropped across restarts. A case seeds the
 * stores with remember or saves through InfoModel itself, then restartAndLoad closes the old
 * process and loads a new one from the same scope. The loaded values are static and outlive the
 * InfoModel that read them, so cases compare them after the model is gone. The preference file's
 * text is read after stopProcess, which writes it out.
 */
#include "components/credentialStore.h"
#include "components/platform.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "testSupport.h"

#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

// The client state against the real stores: an INI preference file in a throw-away
// XDG_CONFIG_HOME and gnome-keyring's Secret Service in a private D-Bus session.
class TestInfoModel : public QObject {
    Q_OBJECT

    QString scope;

    // What a previous run left: preference values, and secrets in the keychain.
    void remember(const QVariantMap &prefs, const QVariantMap &secrets) {
        PreferenceStore *store = run(PreferenceStore::handle());
        for (auto it = prefs.cbegin(); it != prefs.cend(); ++it) {
            // The type decides the setter: SPKey_ISREMEMBER stays a boolean, other values are
            // stored as text.
            if (it.value().typeId() == QMetaType::Bool) {
                store->setBool(it.key(), it.value().toBool());
            } else {
                store->setString(it.key(), it.value().toString());
            }
        }
        for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
            // A failed write ends only this helper: the case is marked failed but goes on in its
            // caller.
            QVERIFY(run(CredentialStore::write(it.key(), it.value().toString())));
        }
    }

    // Stops the process and starts a new one that loads the state.
    void restartAndLoad() {
        stopProcess();
        startProcess(freshSettings(scope));
        InfoModel model;
        // Watching starts before init so that its signal is counted: one for the whole load,
        // however many values it sets.
        QSignalSpy notified(&model, &InfoModel::changed);
        run(model.init());
        QCOMPARE(notified.count(), 1);
    }

    std::optional<QString> keychain(const QString &key) { return run(CredentialStore::read(key)); }

private slots:
    void init() {
        scope = uniqueScope(QStringLiteral("info"));
        startProcess(freshSettings(scope));
    }

    void firstRouteNeedsSessionAndWholeForm_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("route");
        QTest::newRow("all present") << ""
                                     << "/connect";
        QTest::newRow("no token") << "SPKey_TOKEN"
                                  << "/login";
        QTest::newRow("no user name") << "SPKey_USERNAME"
                                      << "/login";
        QTest::newRow("no password") << "SPKey_PASSWORD"
                                     << "/login";
        QTest::newRow("no enterprise code") << "SPKey_TENANTCODE"
                                            << "/login";
    }
    void firstRouteNeedsSessionAndWholeForm() {
        QFETCH(QString, missing);
        QFETCH(QString, route);
        QVariantMap prefs{{"SPKey_USERNAME", "bob"}, {"SPKey_TENANTCODE", "acme"}};
        QVariantMap secrets{{"SPKey_PASSWORD", "s3cret"}, {"SPKey_TOKEN", "tok-123"}};
        // Each key is in just one of the maps, and removing an absent key does nothing. For
        // SPKey_TOKEN only the token goes; user name, tenant code and password stay, and the route
        // is still /login.
        prefs.remove(missing);
        secrets.remove(missing);
        remember(prefs, secrets);
        restartAndLoad();
        QCOMPARE(InfoModel::initialRoute, route);
    }

    void loadsRememberedValuesAndIdentity() {
        // SPKey_ISREMEMBER is stored as false because a first start gives true: reading false
        // shows that the stored value was used and not the default.
        remember({{"SPKey_USERNAME", "bob"}, {"SPKey_TENANTCODE", "acme"}, {"SPKey_ISREMEMBER", false}},
                 {{"SPKey_PASSWORD", "s3cret"}, {"SPKey_TOKEN", "tok-123"}});
        restartAndLoad();
        QCOMPARE(InfoModel::username, QStringLiteral("bob"));
        QCOMPARE(InfoModel::tenantCode, QStringLiteral("acme"));
        QCOMPARE(InfoModel::password, QStringLiteral("s3cret"));
        QCOMPARE(InfoModel::token, QStringLiteral("tok-123"));
        QCOMPARE(InfoModel::isRemember, false);
        // The id comes from the machineId function in freshSettings. The system version differs
        // between machines, so below it only has to be there.
        QCOMPARE(InfoModel::clientId, QStringLiteral("test-machine-guid"));
        QVERIFY(!InfoModel::sysVersion.isEmpty());
        QCOMPARE(InfoModel::osType, Platform::osType);
    }

    // The scope is new, so nothing is stored. In a full run the case before has left bob's values
    // in the static fields, so the restart must also clear what it does not find.
    void firstStartHasEmptyFormAndRemembers() {
        restartAndLoad();
        QCOMPARE(InfoModel::initialRoute, QStringLiteral("/login"));
        QVERIFY(InfoModel::username.isEmpty() && InfoModel::password.isEmpty() && InfoModel::token.isEmpty());
        QCOMPARE(InfoModel::isRemember, true);
    }

    void machineWithoutGuidGetsFallbackId() {
        ClientSettings settings = freshSettings(scope);
        settings.machineId = [] { return QByteArray(); };
        startProcess(settings);
        InfoModel model;
        run(model.init());
        QCOMPARE(InfoModel::clientId, Platform::unknownClientId);
    }

    void secretFoundOnlyInPreferencesMovesToKeychain_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("password") << "SPKey_PASSWORD";
        QTest::newRow("token") << "SPKey_TOKEN";
    }
    void secretFoundOnlyInPreferencesMovesToKeychain() {
        QFETCH(QString, key);
        remember({{key, "legacy-secret-value"}}, {});
        stopProcess();
        // Shows that the secret really was on the disk, so that its absence later means it was
        // removed.
        QVERIFY(preferenceFileText(scope).contains("legacy-secret-value"));

        restartAndLoad();
        QCOMPARE(key == "SPKey_PASSWORD" ? InfoModel::password : InfoModel::token,
                 QStringLiteral("legacy-secret-value"));
        QCOMPARE(keychain(key), std::optional<QString>("legacy-secret-value"));
        stopProcess();
        const QByteArray onDisk = preferenceFileText(scope);
        QVERIFY2(!onDisk.contains("legacy-secret-value"), onDisk.constData());
        // The key must be gone too, not just its value.
        QVERIFY(!onDisk.contains(key.toUtf8()));

        // The next start finds it in the keychain alone.
        restartAndLoad();
        QCOMPARE(key == "SPKey_PASSWORD" ? InfoModel::password : InfoModel::token,
                 QStringLiteral("legacy-secret-value"));
    }

    void loginSavedThenSessionDropped() {
        // False here, and yet user name, password and tenant code are saved and still come back
        // after the last restart; removeLoginState drops the token alone.
        InfoModel::isRemember = false;
        InfoModel::username = "bob";
        InfoModel::password = "pw-in-keychain-only";
        InfoModel::tenantCode = "acme";
        InfoModel::token = "session-token";
        InfoModel::saveLoginSuccInfoMsg();
        // The save goes on after the call returns, so the keychain is asked repeatedly. The
        // password is compared without a wait of its own: it must be stored by the time the token
        // is.
        QVERIFY(
            waitUntil([&] { return keychain("SPKey_TOKEN") == std::optional<QString>("session-token"); }));
        QCOMPARE(keychain("SPKey_PASSWORD"), std::optional<QString>("pw-in-keychain-only"));
        stopProcess();
        const QByteArray onDisk = preferenceFileText(scope);
        QVERIFY(onDisk.contains("SPKey_USERNAME=bob"));
        QVERIFY(!onDisk.contains("pw-in-keychain-only") && !onDisk.contains("session-token"));

        restartAndLoad();
        QCOMPARE(InfoModel::initialRoute, QStringLiteral("/connect"));

        // Memory is cleared at once and the keychain follows later, hence the wait before the
        // restart.
        InfoModel::removeLoginState();
        QVERIFY(InfoModel::token.isEmpty());
        QVERIFY(waitUntil([&] { return keychain("SPKey_TOKEN") == std::optional<QString>(""); }));
        restartAndLoad();
        QCOMPARE(InfoModel::initialRoute, QStringLiteral("/login"));
        // The form is still remembered.
        QCOMPARE(InfoModel::username, QStringLiteral("bob"));
        QCOMPARE(InfoModel::password, QStringLiteral("pw-in-keychain-only"));
        QCOMPARE(InfoModel::tenantCode, QStringLiteral("acme"));
        QCOMPARE(InfoModel::isRemember, false);
    }
};

QTEST_GUILESS_MAIN(TestInfoModel)
#include "tst_infoModel.moc"
