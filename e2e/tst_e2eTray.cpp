// The client on a real X server (Xvfb, no window manager) with a stand-in tray host on the test's
// session bus: the tray icon and its tooltip, closing the window to the tray, the tray's "Exit",
// a second start, and starting hidden. The client is the real executable with the dev backend and
// the host's simulated driver; the test sees the window through its own X connection and the tray
// icon as a tray host does, over D-Bus.
#include "e2eStack.h"
#include "fakeTrayHost.h"
#include "roadSteps.h"
#include "trayItem.h"
#include "xDisplay.h"

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace RoadSteps;

namespace {

const QString kWindowTitle = QStringLiteral("Orbisgate");

// The colour of the state's badge at a point of its disc clear of the white sign in the middle.
QColor badgeColour(const QImage &icon) {
    return icon.pixelColor(int(icon.width() * 0.75), int(icon.height() * 0.64));
}

// Saves the tray icon as NAME.png into the folder named by ORBISGATE_TRAY_PICTURES, when that is
// set: pictures to look at, not a check.
void savePicture(const QImage &icon, const QString &name) {
    const QString folder = qEnvironmentVariable("ORBISGATE_TRAY_PICTURES");
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        icon.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

bool near(const QColor &seen, const QColor &expected) {
    return std::abs(seen.red() - expected.red()) <= 24 && std::abs(seen.green() - expected.green()) <= 24 &&
           std::abs(seen.blue() - expected.blue()) <= 24;
}

} // namespace

class TestE2eTray : public QObject {
    Q_OBJECT

    std::unique_ptr<XDisplay> display;
    std::unique_ptr<FakeTrayHost> trayHost;
    std::unique_ptr<E2eStack> stack;

    // The road on the X display, with a tray host or without, the host with these simulated
    // options; the client is not started yet.
    bool prepare(bool withTray, const QStringList &hostOptions = {}) {
        display = std::make_unique<XDisplay>();
        trayHost = std::make_unique<FakeTrayHost>();
        if (!display->start() || (withTray && !trayHost->start())) {
            return false;
        }
        stack = backendAndHost(hostOptions);
        if (!stack) {
            return false;
        }
        stack->setClientVariable(QStringLiteral("DISPLAY"), display->name());
        stack->setClientVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // As in the window-fit tests: under AddressSanitizer the X libraries' strndup reads and their
        // unwindable blocks at exit are reported against them, not our code; the client on the X
        // server drops those two checks (a build without the sanitizer ignores the variable).
        stack->setClientVariable(QStringLiteral("ASAN_OPTIONS"),
                                 qEnvironmentVariable("ASAN_OPTIONS") +
                                     QStringLiteral(":strict_string_checks=0:detect_leaks=0"));
        return true;
    }

    // The client's tray icon, once it registered with the tray host.
    std::optional<TrayItem> trayItem() {
        if (!DriverClient::waitUntil([&] { return !trayHost->items().isEmpty(); },
                                     E2eLimits::kStartLimitMs)) {
            qWarning() << "the client's tray icon never registered with the tray host";
            return std::nullopt;
        }
        return TrayItem(trayHost->items().constLast());
    }

    bool waitForToolTip(TrayItem &item, const QString &expected) {
        std::optional<QString> seen;
        const bool came = DriverClient::waitUntil([&] {
            seen = item.toolTip();
            return seen == expected;
        });
        if (!came) {
            qWarning().noquote() << "tooltip" << seen.value_or(QStringLiteral("(none)")) << "never became"
                                 << expected;
        }
        return came;
    }

    bool waitForShown(bool shown) {
        const bool came = DriverClient::waitUntil([&] { return display->shown(kWindowTitle) == shown; });
        if (!came) {
            qWarning() << "the window never became" << (shown ? "shown" : "hidden");
        }
        return came;
    }

    bool waitForConsole(const QByteArray &text) {
        const bool came = DriverClient::waitUntil([&] { return stack->consoleOutput().contains(text); });
        if (!came) {
            qWarning() << "the client never wrote" << text;
        }
        return came;
    }

private slots:
    void cleanup() {
        stack.reset();
        trayHost.reset();
        display.reset();
    }

    // The tooltip names the client and the state in the current language, and follows a switch;
    // the icon carries the grey badge of a disconnected tunnel.
    void trayShowsTheStateInTheCurrentLanguage() {
        QVERIFY(prepare(true));
        QVERIFY(stack->startClient());
        std::optional<TrayItem> item = trayItem();
        QVERIFY(item);
        QVERIFY(waitForToolTip(*item, QStringLiteral("Orbisgate\n未连接")));
        const QImage icon = item->icon();
        QVERIFY(!icon.isNull());
        savePicture(icon, QStringLiteral("tray-disconnected"));
        QVERIFY2(near(badgeColour(icon), QColor(0x80, 0x86, 0x90)), qPrintable(badgeColour(icon).name()));

        DriverClient &driver = stack->driver();
        QVERIFY(driver.waitForRoute(QStringLiteral("/login"), E2eLimits::kStartLimitMs));
        QVERIFY(driver.waitAndClick(QStringLiteral("languageButton")));
        QVERIFY(waitForToolTip(*item, QStringLiteral("Orbisgate\nDisconnected")));
        QVERIFY(driver.waitAndClick(QStringLiteral("languageButton")));
        QVERIFY(waitForToolTip(*item, QStringLiteral("Orbisgate\n未连接")));
    }

    // With the tunnel up the tooltip gives the server and the connected time, the badge turns
    // green; closing the window keeps the client and the tunnel.
    void tooltipAndIconFollowTheTunnel() {
        // The tunnel stays "connecting" for ten seconds: the test reads the icon over the bus, and
        // a sanitized client on a loaded machine may answer later than the default second.
        QVERIFY(prepare(true, {QStringLiteral("--sim-connect-delay"), QStringLiteral("10000")}));
        QVERIFY(stack->startClient());
        std::optional<TrayItem> item = trayItem();
        QVERIFY(item);
        QVERIFY(stack->signIn(demoUser, demoPassword, demoTenant));
        DriverClient &driver = stack->driver();
        // The tooltip names the server as the picker does (its area), not by its address.
        QString server;
        QVERIFY(DriverClient::waitUntil([&] {
            server = driver.prop(QStringLiteral("serverPicker"), QStringLiteral("displayText")).toString();
            return !chosenServer(driver).isEmpty() && !server.isEmpty() && server != chosenServer(driver);
        }));
        QVERIFY(waitForToolTip(*item, QStringLiteral("Orbisgate\n未连接\n") + server));

        QVERIFY(driver.waitForOverlayGone());
        QVERIFY(pressConnectButton(driver));
        QVERIFY(DriverClient::waitUntil([&] {
            const QImage icon = item->icon();
            savePicture(icon, QStringLiteral("tray-connecting"));
            return !icon.isNull() && near(badgeColour(icon), QColor(0x2f, 0x7f, 0xe0));
        }));
        QVERIFY(waitForStatus(driver, QStringLiteral("connected"), E2eLimits::kTunnelLimitMs));
        const QString connectedPrefix =
            QStringLiteral("Orbisgate\n连接成功\n") + server + QStringLiteral("\n00:0");
        QVERIFY(DriverClient::waitUntil(
            [&] { return item->toolTip().value_or(QString()).startsWith(connectedPrefix); }));
        const QImage connectedIcon = item->icon();
        savePicture(connectedIcon, QStringLiteral("tray-connected"));
        QVERIFY(near(badgeColour(connectedIcon), QColor(0x2f, 0xb3, 0x44)));
        // The connected time counts on in the tooltip.
        const QString first = item->toolTip().value_or(QString());
        QVERIFY(DriverClient::waitUntil([&] {
            const QString now = item->toolTip().value_or(QString());
            return now.startsWith(connectedPrefix) && now != first;
        }));

        QVERIFY(waitForShown(true));
        QVERIFY(display->close(kWindowTitle));
        QVERIFY(waitForShown(false));
        QVERIFY(stack->clientRunning());
        QCOMPARE(connectStatus(driver), QStringLiteral("connected"));
        QVERIFY(item->toolTip().value_or(QString()).startsWith(connectedPrefix));
    }

    // Closing the window hides it to the tray; a left or a right click brings it back with the
    // keyboard; "Exit" ends the client with status 0, its preferences written.
    void closingHidesToTheTrayAndExitEndsTheClient() {
        QVERIFY(prepare(true));
        QVERIFY(stack->startClient());
        std::optional<TrayItem> item = trayItem();
        QVERIFY(item);
        QVERIFY(waitForShown(true));

        for (const bool leftClick : {true, false}) {
            QVERIFY(display->close(kWindowTitle));
            QVERIFY(waitForConsole("window: closed to the tray"));
            QVERIFY(waitForShown(false));
            QVERIFY(stack->clientRunning());
            QVERIFY(stack->driver().waitForRoute(QStringLiteral("/login")));
            QVERIFY(leftClick ? item->click() : item->rightClick());
            QVERIFY(waitForShown(true));
            QVERIFY(DriverClient::waitUntil([&] { return display->focused(kWindowTitle); }));
        }

        // Exit right after a switch of the language: the stop drains the pending save first.
        QVERIFY(stack->driver().waitAndClick(QStringLiteral("languageButton")));
        QVERIFY(item->chooseMenuEntry(QStringLiteral("Exit")));
        QVERIFY(DriverClient::waitUntil([&] { return !stack->clientRunning(); }, E2eLimits::kStopLimitMs));
        QVERIFY(stack->clientEndedCleanly());

        const qsizetype itemsBefore = trayHost->items().size();
        QVERIFY(stack->startClient());
        QVERIFY(DriverClient::waitUntil([&] { return trayHost->items().size() > itemsBefore; },
                                        E2eLimits::kStartLimitMs));
        TrayItem next(trayHost->items().constLast());
        QVERIFY(waitForToolTip(next, QStringLiteral("Orbisgate\nDisconnected")));
    }

    // A second start while the window is hidden in the tray brings it forward and ends with status
    // 0, without a window or a tray icon of its own.
    void secondStartBringsTheWindowForward() {
        QVERIFY(prepare(true));
        QVERIFY(stack->startClient());
        std::optional<TrayItem> item = trayItem();
        QVERIFY(item);
        QVERIFY(waitForShown(true));
        QVERIFY(display->close(kWindowTitle));
        QVERIFY(waitForShown(false));

        QProcess second;
        second.setProcessEnvironment(
            stack->clientEnvironment(stack->path(QStringLiteral("client/run/second.sock"))));
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(QStringLiteral(ORBISGATE_CLIENT_BIN), {});
        QVERIFY(second.waitForStarted(E2eLimits::kStartLimitMs));
        QVERIFY(DriverClient::waitUntil([&] { return second.state() == QProcess::NotRunning; },
                                        E2eLimits::kStartLimitMs));
        const QByteArray output = second.readAll();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("single instance: the running client was asked to show its window"),
                 output.constData());

        QVERIFY(waitForShown(true));
        QVERIFY(DriverClient::waitUntil([&] { return display->focused(kWindowTitle); }));
        QCOMPARE(trayHost->items().size(), 1);
        QVERIFY(stack->clientRunning());
        QVERIFY(stack->stopClient());
    }

    // Where no tray is shown, closing the window ends the client, with status 0.
    void withoutATrayClosingEndsTheClient() {
        QVERIFY(prepare(false));
        QVERIFY(stack->startClient());
        QVERIFY(waitForConsole("system tray: no tray on this desktop"));
        QVERIFY(waitForShown(true));
        QVERIFY(display->close(kWindowTitle));
        QVERIFY(DriverClient::waitUntil([&] { return !stack->clientRunning(); }, E2eLimits::kStopLimitMs));
        QVERIFY(stack->clientEndedCleanly());
    }

    // --hidden with a tray: the start-up runs (a remembered session reaches the connect screen)
    // and the window stays hidden until the tray icon is clicked.
    void hiddenStartStaysInTheTray() {
        QVERIFY(prepare(true));
        QVERIFY(stack->startClient());
        QVERIFY(stack->signIn(demoUser, demoPassword, demoTenant));
        QVERIFY(stack->stopClient());

        const qsizetype itemsBefore = trayHost->items().size();
        QVERIFY(stack->startClient({QStringLiteral("--hidden")}));
        QVERIFY(DriverClient::waitUntil([&] { return trayHost->items().size() > itemsBefore; },
                                        E2eLimits::kStartLimitMs));
        TrayItem item(trayHost->items().constLast());
        QVERIFY(stack->driver().waitForRoute(QStringLiteral("/connect"), E2eLimits::kStartLimitMs));
        QVERIFY(!display->shown(kWindowTitle));
        QVERIFY(item.click());
        QVERIFY(waitForShown(true));
    }

    // Start at login, as the desktop does it: the entry the side navigation wrote starts the client,
    // which comes up hidden in the tray and, with a remembered session and auto-connect ticked,
    // brings the tunnel up without the window. Switched off again, the entry is gone.
    void startedFromTheAutostartEntryConnectsHidden() {
        QVERIFY(prepare(true));
        QVERIFY(stack->startClient());
        QVERIFY(stack->signIn(demoUser, demoPassword, demoTenant));
        DriverClient &driver = stack->driver();
        QVERIFY(driver.waitForOverlayGone());
        QVERIFY(driver.waitAndClick(QStringLiteral("autoConnectBox")));
        QVERIFY(DriverClient::waitUntil([&] {
            return driver.prop(QStringLiteral("connectState"), QStringLiteral("autoConnect")).toBool();
        }));
        QVERIFY(openMenuEntry(driver, QStringLiteral("navAutostart")));
        const QString entryPath =
            stack->clientHome() + QStringLiteral("/.config/autostart/orbisgate.desktop");
        QVERIFY(DriverClient::waitUntil([&] { return QFileInfo::exists(entryPath); }));
        QSettings entry(entryPath, QSettings::IniFormat);
        const QStringList exec =
            QProcess::splitCommand(entry.value(QStringLiteral("Desktop Entry/Exec")).toString());
        QVERIFY2(exec.size() == 2 && QFileInfo(exec.constFirst()).isAbsolute(), qPrintable(exec.join(' ')));
        // This session's auto-connect brings the tunnel up on its next tick; taken down by the
        // user, it stays down, and the next start has to bring it up by itself.
        QVERIFY(waitForStatus(driver, QStringLiteral("connected"), E2eLimits::kTunnelLimitMs));
        QVERIFY(closeMenu(driver));
        QVERIFY(pressConnectButton(driver));
        QVERIFY(waitForStatus(driver, QStringLiteral("disconnected"), E2eLimits::kTunnelLimitMs));
        QVERIFY(stack->stopClient());

        const qsizetype itemsBefore = trayHost->items().size();
        QVERIFY(stack->startClient(exec.mid(1)));
        QVERIFY(DriverClient::waitUntil([&] { return trayHost->items().size() > itemsBefore; },
                                        E2eLimits::kStartLimitMs));
        QVERIFY(waitForStatus(stack->driver(), QStringLiteral("connected"), E2eLimits::kTunnelLimitMs));
        QVERIFY(!display->shown(kWindowTitle));

        TrayItem item(trayHost->items().constLast());
        QVERIFY(item.click());
        QVERIFY(waitForShown(true));
        QVERIFY(openMenuEntry(stack->driver(), QStringLiteral("navAutostart")));
        QVERIFY(DriverClient::waitUntil([&] { return !QFileInfo::exists(entryPath); }));
    }

    // --hidden without a tray: the window is shown after all.
    void hiddenStartWithoutATrayShowsTheWindow() {
        QVERIFY(prepare(false));
        QVERIFY(stack->startClient({QStringLiteral("--hidden")}));
        QVERIFY(waitForConsole("window: no tray to start in; showing the window"));
        QVERIFY(waitForShown(true));
        QVERIFY(stack->driver().waitForRoute(QStringLiteral("/login"), E2eLimits::kStartLimitMs));
    }
};

QTEST_GUILESS_MAIN(TestE2eTray)
#include "tst_e2eTray.moc"
