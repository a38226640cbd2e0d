/*
 * Checks the translation table and how the client picks, switches and remembers its language.
 * Before each test, init sets an English default locale and installs a new scope, so nothing is
 * stored yet. Loading puts the choice into the process-wide Language::lang, from the stored code
 * if there is one and otherwise from the locale; switching flips it, stores it and notifies. Tests
 * compare Language::lang, count the model's signals, or read the preference file after
 * stopProcess.
 */
#include "components/preferenceStore.h"
#include "model/Language.h"
#include "testSupport.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

// The default QLocale and Language::lang both outlive a test. init resets the locale but not the
// language, so a test that depends on the language sets or loads it first.
class TestLanguage : public QObject {
    Q_OBJECT

    QString scope;

    // Takes a new scope each time. A test that restarts on the same store therefore calls
    // startProcess with the current scope instead.
    void start() {
        scope = uniqueScope(QStringLiteral("lang"));
        startProcess(freshSettings(scope));
    }
    // Leaves a language code as an earlier run would. stopProcess puts it on the disk and closes
    // the store, and clearing Language::lang keeps an old value from passing for a loaded one. The
    // settings from start still name this scope, so the next load reads the code back.
    void storeLocale(const QString &value) {
        PreferenceStore *prefs = run(PreferenceStore::handle());
        prefs->setString(QStringLiteral("SPKey_LOCALE"), value);
        stopProcess();
        Language::lang.clear();
    }

private slots:
    void init() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        start();
    }

    void translatesThroughTheTable_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh gives the source") << "zh"
                                             << "登录"
                                             << "登录";
        QTest::newRow("en gives the English") << "en"
                                              << "登录"
                                              << "Log in";
        QTest::newRow("long row in en")
            << "en"
            << "该账号连接数已达最大值，请先退出其他客户端的连接"
            << "The number of connections of this account has reached the maximum value, please exit the "
               "connection of other clients first";
        // Not a text to show but the name of a field, translated to the name of the field for that
        // language: content stays content in zh and becomes contentEn in en.
        QTest::newRow("content field in zh") << "zh"
                                             << "content"
                                             << "content";
        QTest::newRow("content field in en") << "en"
                                             << "content"
                                             << "contentEn";
        QTest::newRow("spoken name in zh") << "zh"
                                           << "菜单"
                                           << "菜单";
        QTest::newRow("spoken name in en") << "en"
                                           << "菜单"
                                           << "Menu";
        QTest::newRow("kill switch in zh") << "zh"
                                           << "断网保护"
                                           << "断网保护";
        QTest::newRow("kill switch in en") << "en"
                                           << "断网保护"
                                           << "Kill switch";
        QTest::newRow("local network in en") << "en"
                                             << "允许访问本地网络"
                                             << "Allow local network";
        QTest::newRow("next connect in en") << "en"
                                            << "下次连接时生效"
                                            << "Applies from the next connect";
        QTest::newRow("held closed in zh") << "zh"
                                           << "断网保护已开启，网络将保持关闭直到重新连接"
                                           << "断网保护已开启，网络将保持关闭直到重新连接";
        QTest::newRow("held closed in en")
            << "en"
            << "断网保护已开启，网络将保持关闭直到重新连接"
            << "Kill switch on: the network stays closed until the tunnel is back";
        QTest::newRow("kill switch described in en")
            << "en"
            << "VPN断开时阻止所有流量绕过VPN"
            << "Stops all traffic outside the VPN, also when the VPN drops";
        QTest::newRow("local network described in en")
            << "en"
            << "断网保护开启时仍可访问局域网内的设备"
            << "Keeps devices on your local network reachable while the kill switch is on";
        QTest::newRow("unknown text in zh") << "zh"
                                            << "不存在的文字"
                                            << "";
        QTest::newRow("unknown text in en") << "en"
                                            << "Hello"
                                            << "";
        QTest::newRow("before the language is known") << ""
                                                      << "登录"
                                                      << "";
    }
    void translatesThroughTheTable() {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Language::lang = lang;
        QCOMPARE(Language::trans(text), expected);
        // The model has loaded nothing, yet must agree with Language::trans, because both go by
        // the language set above.
        LanguageModel model;
        QCOMPARE(model.trans(text), expected);
    }

    void tableHasEveryRowInBothLanguages() {
        const auto &temp = Language::_temp();
        QCOMPARE(temp.size(), 2);
        // The 56 rows of the screens' own texts, the 8 names spoken by screen readers, the 13 reasons
        // a tunnel failed, the 3 states without a tunnel, the 4 of the notifications and the
        // start-at-login switch, the 6 of the kill switch, the 6 of the one-time code dialog, the 8 of
        // the proxy sign-in, the refused server certificate, and the 2 that name the server picker and
        // the language button.
        QCOMPARE(temp.value("zh").size(), 104);
        QCOMPARE(temp.value("en").size(), 104);
        // A Chinese row maps the source text to itself and needs an English row under the same
        // key. As both tables have the same size, this also means that English has no key that
        // Chinese lacks.
        for (auto it = temp.value("zh").cbegin(); it != temp.value("zh").cend(); ++it) {
            QCOMPARE(it.value(), it.key());
            QVERIFY2(!temp.value("en").value(it.key()).isEmpty(), qPrintable(it.key()));
        }
    }

    // The stored code is matched exactly: en selects English, while EN and fr end as Chinese. This
    // differs from the platform locale, where a language that is neither, such as Japanese,
    // selects English.
    void choosesStoredLanguage_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh") << "zh"
                            << "zh";
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("French code selects Chinese") << "fr"
                                                     << "zh";
        QTest::newRow("empty text selects Chinese") << ""
                                                    << "zh";
        QTest::newRow("upper case selects Chinese") << "EN"
                                                    << "zh";
    }
    void choosesStoredLanguage() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        storeLocale(stored);
        // The en row is the telling one: with this locale, a load that ignored the store would
        // give zh.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); // the store wins over the locale
        LanguageModel model;
        QSignalSpy notified(&model, &LanguageModel::changed);
        run(model.loadLocaleSettings());
        QCOMPARE(Language::lang, expected);
        QCOMPARE(notified.count(), 1);
    }

    // Only the language part of the locale counts in these rows: Chinese gives zh in Traditional
    // and Simplified script and in each territory listed, while English and Japanese give en.
    void choosesFromPlatformLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "en";
        QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan) << "en";
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << "zh";
        QTest::newRow("zh_Hant_TW") << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript,
                                               QLocale::Taiwan)
                                    << "zh";
        QTest::newRow("zh_Hant_HK") << QLocale(QLocale::Chinese, QLocale::TraditionalHanScript,
                                               QLocale::HongKong)
                                    << "zh";
        QTest::newRow("zh_Hans_SG") << QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript,
                                               QLocale::Singapore)
                                    << "zh";
    }
    // The scope is new, so no stored code stands in the way and the locale decides. Since the
    // choice is not stored, a later start follows the locale of that time.
    void choosesFromPlatformLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(locale);
        LanguageModel model;
        run(model.loadLocaleSettings());
        QCOMPARE(Language::lang, expected);
        // The choice at start stores nothing.
        QVERIFY(!run(PreferenceStore::handle())->string(QStringLiteral("SPKey_LOCALE")).has_value());
    }

    void switchTogglesPersistsAndNotifies() {
        LanguageModel model;
        run(model.loadLocaleSettings());
        QCOMPARE(Language::lang, QStringLiteral("en"));
        // Attached after the load, whose own signal would otherwise be counted with those of the
        // switches.
        QSignalSpy notified(&model, &LanguageModel::changed);

        run(model.switchLocale());
        QCOMPARE(Language::lang, QStringLiteral("zh"));
        QCOMPARE(notified.count(), 1);
        run(model.switchLocale());
        QCOMPARE(Language::lang, QStringLiteral("en"));
        QCOMPARE(notified.count(), 2);

        // The chosen language is on the disk and wins over the platform locale on the next start.
        run(model.switchLocale());
        // The third switch has left zh, while init's English locale would choose en, so a restart
        // that went by the locale would fail the last comparison. Stopping first puts the code on
        // the disk, where the file's text is read.
        stopProcess();
        QVERIFY(preferenceFileText(scope).contains("SPKey_LOCALE=zh"));
        startProcess(freshSettings(scope));
        LanguageModel restarted;
        run(restarted.loadLocaleSettings());
        QCOMPARE(Language::lang, QStringLiteral("zh"));
    }

    void switchChangesLanguageBeforeNotifying() {
        LanguageModel model;
        run(model.loadLocaleSettings());
        QSignalSpy notified(&model, &LanguageModel::changed);
        // A QCoro task runs as soon as it is called, up to its first suspension. The language has
        // to change in that first stretch, so code that reads it right after the call already sees
        // the new one.
        QCoro::Task<> pending = model.switchLocale();
        QCOMPARE(Language::lang, QStringLiteral("zh")); // at once
        QCOMPARE(notified.count(), 0);                  // listeners hear of it a turn later
        // A task can be moved but not copied. Running it to its end lets the event loop turn, and
        // the signal arrives within that time.
        run(std::move(pending));
        QCOMPARE(notified.count(), 1);
    }
};

// No window or QML is loaded here, so a core application is enough; it provides the event loop
// that run needs.
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
