#include "components/autostartEntry.h"
#include "components/loadingOverlay.h"
#include "devBackend.h"
#include "model/Language.h"
#include "myApp.h"
#include "testSupport.h"
#include "vpnHostProcess.h"

#include <QAccessible>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace TestSupport;

// "Start at login": the autostart entry's file (its place, its exact content, the quoting of the
// client's path in its Exec line, its mode), the file as the truth, the failures, and the switch
// in the real side navigation of the connect screen (offscreen) against the real dev backend.
class TestAutostartEntry : public QObject {
    Q_OBJECT

    TestPki pki;
    std::unique_ptr<DevBackend> backend;
    std::unique_ptr<QTemporaryDir> configHome;
    std::unique_ptr<RootView> view;

    QString entryPath() const { return configHome->filePath(QStringLiteral("autostart/orbisgate.desktop")); }
    QByteArray entryText() const {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The desktop's own checker of desktop entries accepts the file.
    static bool validates(const QString &path) {
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        const bool finished = validate.waitForFinished(int(std::chrono::milliseconds(kWaitLimit).count()));
        const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
        if (!finished || validate.exitStatus() != QProcess::NormalExit || validate.exitCode() != 0 ||
            !said.isEmpty()) {
            qWarning().noquote() << "desktop-file-validate:" << said;
            return false;
        }
        return true;
    }

    QQuickItem *item(const QString &name) { return findItem(view->currentPage(), name); }
    static QAccessibleInterface *accessible(QQuickItem *control) {
        return control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    }
    bool navOpen() { return item(QStringLiteral("connectNav"))->parentItem()->property("opened").toBool(); }
    bool openNav() {
        QAccessibleInterface *menu = accessible(item(QStringLiteral("menuButton")));
        if (!menu || !menu->actionInterface())
            return false;
        menu->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return waitUntil([&] { return navOpen(); });
    }
    bool closeNav() {
        QQuickItem *entry = item(QStringLiteral("navAutostart"));
        entry->forceActiveFocus();
        QTest::keyClick(view->window, Qt::Key_Escape);
        return waitUntil([&] { return !navOpen(); });
    }

private slots:
    void initTestCase() {
        QVERIFY(pki.ok());
        backend = std::make_unique<DevBackend>(pki);
        QVERIFY(backend->start());
    }
    void init() {
        configHome = std::make_unique<QTemporaryDir>();
        QVERIFY(configHome->isValid());
        qputenv("XDG_CONFIG_HOME", configHome->path().toUtf8());
    }
    void cleanup() {
        view.reset();
        LoadingOverlay::dismiss();
        configHome.reset();
    }

    void execArgument_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("argument"); // as written in the file
        QTest::newRow("plain") << "/usr/bin/orbisgate"
                               << "/usr/bin/orbisgate";
        QTest::newRow("not ASCII") << "/opt/客户端/orbisgate"
                                   << "/opt/客户端/orbisgate";
        QTest::newRow("space") << "/opt/Orbis Gate/orbisgate"
                               << "\"/opt/Orbis Gate/orbisgate\"";
        QTest::newRow("single quote") << "/home/o'brien/orbisgate"
                                      << "\"/home/o'brien/orbisgate\"";
        QTest::newRow("shell characters") << "/opt/a;b|c&d(e)<f>*?#~/x"
                                          << "\"/opt/a;b|c&d(e)<f>*?#~/x\"";
        // Inside the quotes ", `, $ and \ take a backslash; the string escapes of the file then
        // double every backslash.
        QTest::newRow("dollar") << "/opt/a$HOME/x"
                                << "\"/opt/a\\\\$HOME/x\"";
        QTest::newRow("double quote") << "/opt/a\"b/x"
                                      << "\"/opt/a\\\\\"b/x\"";
        QTest::newRow("backquote") << "/opt/a`b`/x"
                                   << "\"/opt/a\\\\`b\\\\`/x\"";
        QTest::newRow("backslash") << "/opt/a\\b/x"
                                   << "\"/opt/a\\\\\\\\b/x\"";
        // A percent sign is no field code, quoted or not.
        QTest::newRow("percent") << "/opt/100%/x"
                                 << "/opt/100%%/x";
        QTest::newRow("percent and space") << "/opt/100 %u/x"
                                           << "\"/opt/100 %%u/x\"";
        QTest::newRow("newline and tab") << "/opt/a\nb\tc/x"
                                         << "\"/opt/a\\nb\\tc/x\"";
    }
    // The Exec argument of a client at that path, and the whole entry, which the desktop's checker
    // accepts.
    void execArgument() {
        QFETCH(QString, program);
        QFETCH(QString, argument);
        QCOMPARE(AutostartEntry::execArgument(program), std::optional(argument));
        const std::optional<QByteArray> content = AutostartEntry::content(program);
        QVERIFY(content);
        QVERIFY(content->contains(QStringLiteral("\nExec=%1 --hidden\n").arg(argument).toUtf8()));
        const QString file = configHome->filePath(QStringLiteral("orbisgate.desktop"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(*content) == content->size());
        out.close();
        QVERIFY(validates(file));
    }

    void unwritablePathsAreRefused_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("control character") << "/opt/a\x01/x";
        QTest::newRow("delete character") << "/opt/a\x7f/x";
    }
    void unwritablePathsAreRefused() {
        QFETCH(QString, program);
        QCOMPARE(AutostartEntry::execArgument(program), std::nullopt);
        QCOMPARE(AutostartEntry::content(program), std::nullopt);
    }

    // Switched on, the entry is written where the desktop looks, with exactly this content, the
    // client's own path and --hidden, readable by all and written by its owner only; switched off,
    // it is gone. Switching it off again is no failure.
    void writesAndRemovesTheEntry() {
        ErrorToasts toasts;
        AutostartEntry entry;
        QVERIFY(!entry.enabled());
        QCOMPARE(AutostartEntry::filePath(), entryPath());

        // The mode is the entry's own, not what the process's file-creation mask would give.
        const mode_t mask = ::umask(077);
        entry.setEnabled(true);
        ::umask(mask);
        QVERIFY(entry.enabled());
        QCOMPARE(entryText(), QStringLiteral("[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Orbisgate\n"
                                             "Exec=%1 --hidden\n"
                                             "Icon=orbisgate\n"
                                             "Terminal=false\n")
                                  .arg(QCoreApplication::applicationFilePath())
                                  .toUtf8());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(entryPath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0644));
        QVERIFY(validates(entryPath()));
        // No temporary file is left beside it.
        QCOMPARE(
            QDir(configHome->filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("orbisgate.desktop")});

        entry.setEnabled(false);
        QVERIFY(!entry.enabled());
        QVERIFY(!QFile::exists(entryPath()));
        entry.setEnabled(false);
        QVERIFY(!entry.enabled());
        QVERIFY(toasts.texts.isEmpty());
    }

    void placeFollowsTheEnvironment_data() {
        QTest::addColumn<QByteArray>("variable"); // XDG_CONFIG_HOME; "-": unset, "@": the home folder
        QTest::addColumn<QString>("place");       // below the home folder
        QTest::newRow("unset") << QByteArray("-") << ".config/autostart/orbisgate.desktop";
        QTest::newRow("empty") << QByteArray("") << ".config/autostart/orbisgate.desktop";
        QTest::newRow("relative") << QByteArray("elsewhere") << ".config/autostart/orbisgate.desktop";
        QTest::newRow("absolute") << QByteArray("@/conf") << "conf/autostart/orbisgate.desktop";
    }
    // The entry goes under XDG_CONFIG_HOME where that is an absolute path, else under ~/.config.
    void placeFollowsTheEnvironment() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, place);
        const QByteArray home = qgetenv("HOME");
        const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
        qputenv("HOME", configHome->path().toUtf8());
        if (variable == "-")
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", variable.replace('@', configHome->path().toUtf8()));
        QCOMPARE(AutostartEntry::filePath(), configHome->filePath(place));
    }

    // The file is the truth: written or removed by someone else, the entry follows on its next look.
    void followsTheFile() {
        AutostartEntry entry;
        QVERIFY(QDir().mkpath(configHome->filePath(QStringLiteral("autostart"))));
        QFile other(entryPath());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(!entry.enabled());
        entry.refresh();
        QVERIFY(entry.enabled());
        QVERIFY(AutostartEntry().enabled());
        QVERIFY(QFile::remove(entryPath()));
        entry.refresh();
        QVERIFY(!entry.enabled());
    }

    void failuresShowAToast_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<QString>("toast");
        QTest::newRow("on, zh") << "zh" << true << "开机启动设置失败";
        QTest::newRow("on, en") << "en" << true << "Could not change start at login";
        QTest::newRow("off, en") << "en" << false << "Could not change start at login";
    }
    // A file standing where the autostart folder should be stops the writing; a folder standing
    // where the entry is stops the removal. Either way an error toast, and the switch shows the file.
    void failuresShowAToast() {
        QFETCH(QString, lang);
        QFETCH(bool, switchOn);
        QFETCH(QString, toast);
        Language::lang = lang;
        if (switchOn) {
            QFile blocker(configHome->filePath(QStringLiteral("autostart")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(entryPath() + QStringLiteral("/inside")));
        }
        AutostartEntry entry;
        QCOMPARE(entry.enabled(), !switchOn);
        ErrorToasts toasts;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^start at login: cannot (make|remove)")));
        entry.setEnabled(switchOn);
        QCOMPARE(toasts.texts, QStringList{toast});
        QCOMPARE(entry.enabled(), !switchOn);
    }

    void switchInTheSideNavigation_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("label");
        QTest::newRow("zh") << "zh"
                            << "开机启动";
        QTest::newRow("en") << "en"
                            << "Start at login";
    }
    // The navigation's switch: off at first, named by its label, a check box to assistive tools;
    // its toggle action and Space write and remove the entry, and a file removed behind its back
    // shows as off when the navigation opens again.
    void switchInTheSideNavigation() {
        const auto closeView = qScopeGuard([&] { view.reset(); }); // before the host goes
        QFETCH(QString, lang);
        QFETCH(QString, label);
        VpnHostProcess host;
        QVERIFY(host.start());
        ClientSettings settings = backend->clientSettings(uniqueScope(QStringLiteral("autostart")));
        settings.hostSocketPath = host.socketPath();
        startProcess(settings);
        LoadingOverlay::dismiss();
        QVERIFY(signInDemoUser());
        QVERIFY(openConnectScreen(view, lang));
        QVERIFY(openNav());

        QQuickItem *entry = item(QStringLiteral("navAutostart"));
        QVERIFY(entry && entry->isVisible());
        QAccessibleInterface *a11y = accessible(entry);
        QVERIFY(a11y && a11y->actionInterface());
        QCOMPARE(a11y->role(), QAccessible::CheckBox);
        QCOMPARE(a11y->text(QAccessible::Name), label);
        QVERIFY(a11y->state().checkable);
        QVERIFY(!a11y->state().checked);
        QVERIFY(a11y->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        QVERIFY(!QFile::exists(entryPath()));

        a11y->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(waitUntil([&] { return a11y->state().checked; }));
        QVERIFY(entryText().contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() +
                                     " --hidden\n"));
        QVERIFY(navOpen()); // the switch leaves the navigation open

        entry->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(view->window, Qt::Key_Space);
        QVERIFY(waitUntil([&] { return !a11y->state().checked; }));
        QVERIFY(!QFile::exists(entryPath()));

        a11y->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(waitUntil([&] { return a11y->state().checked; }));
        QVERIFY(closeNav());
        QVERIFY(QFile::remove(entryPath()));
        QVERIFY(openNav());
        QVERIFY(!a11y->state().checked);
        QCOMPARE(item(QStringLiteral("navAutostartSwitch"))->property("color").value<QColor>(),
                 QColor("#c9ccd1"));
    }
};

QTEST_MAIN(TestAutostartEntry)
#include "tst_autostartEntry.moc"
