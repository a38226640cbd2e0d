/*
 * Combines the stack and its automation driver into steps that tests can chain. The three stack
 * builders are layered: signedInStack calls startedStack, which calls backendAndHost, and a null
 * from a lower layer passes up unchanged. The view steps poll the client's properties before and
 * after their input, because a key or click shows its effect only some time later.
 */
#include "roadSteps.h"

#include <QDebug>
#include <QJsonArray>

namespace RoadSteps {

std::unique_ptr<E2eStack> backendAndHost(const QStringList &simulatedOptions) {
    auto stack = std::make_unique<E2eStack>();
    const QStringList hostOptions =
        QStringList{"--driver", "simulated", "--sim-connect-delay", "1000", "--sim-disconnect-delay", "100"} +
        simulatedOptions;
    // The folder is checked first because the programs' data and sockets have their paths in it.
    if (!stack->ok()) {
        qWarning() << "no private folder for the road";
    } else if (!stack->startBackend()) {
        qWarning() << "the dev backend did not start";
    } else if (!stack->startHost(hostOptions)) {
        qWarning() << "the host did not start serving its socket";
    } else {
        return stack;
    }
    return nullptr;
}

std::unique_ptr<E2eStack> startedStack(const QStringList &simulatedOptions) {
    std::unique_ptr<E2eStack> stack = backendAndHost(simulatedOptions);
    // A null stack skips this block and is returned as it is, since the lower step has already
    // warned.
    if (stack && !stack->startClient()) {
        qWarning() << "the client did not start serving its automation socket";
        return nullptr;
    }
    return stack;
}

std::unique_ptr<E2eStack> signedInStack(const QStringList &simulatedOptions) {
    std::unique_ptr<E2eStack> stack = startedStack(simulatedOptions);
    if (stack && !stack->signIn(demoUser, demoPassword, demoTenant)) {
        qWarning() << "the demo user's sign-in did not reach the connect screen";
        // Returning null drops the stack, and with it the client process, which its owner stops on
        // destruction.
        return nullptr;
    }
    return stack;
}

bool openMenuEntry(DriverClient &driver, const QString &entry) {
    // An entry that is already visible means the menu is open, so the menu button is pressed only
    // when it is not.
    if (!driver.visible(entry) && !driver.waitAndClick(QStringLiteral("menuButton"))) {
        return false;
    }
    // The panel slides in from the left: press the entry once it is fully in.
    const bool in = DriverClient::waitUntil([&] {
        // Visibility alone is not enough, as the entry counts as visible while still sliding: at x
        // = -120 the wait goes on, at 0 it ends.
        const QJsonObject found = driver.find(entry);
        return found.value(QStringLiteral("visible")).toBool() &&
               found.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("x")).toDouble() >= 0;
    });
    if (!in) {
        qWarning().noquote() << "the menu entry" << entry << "never slid in";
    }
    return in && driver.click(entry);
}

QString connectStatus(DriverClient &driver) {
    return driver.prop(QStringLiteral("connectState"), QStringLiteral("status")).toString();
}

bool waitForStatus(DriverClient &driver, const QString &status, int timeoutMs) {
    return driver.waitForProp(QStringLiteral("connectState"), QStringLiteral("status"), status, timeoutMs);
}

QString chosenServer(DriverClient &driver) {
    return driver.prop(QStringLiteral("connectState"), QStringLiteral("connectServer")).toString();
}

bool pickServer(DriverClient &driver, const QString &server) {
    // How long one press may take to show before it is taken as dropped and repeated (the
    // screen may still be settling its start-up choice): a retry interval, not a limit.
    constexpr int kPressRetryMs = 1000;
    // Each round presses at most one arrow key and then looks again. With servers A, B, C, the
    // picker at 0 and C wanted, the first round presses Down and sees index 1, the second presses
    // Down and sees 2, and the wait ends once connectState names C.
    const bool picked = DriverClient::waitUntil([&] {
        if (chosenServer(driver) == server) {
            return true;
        }
        const QJsonArray servers =
            driver.prop(QStringLiteral("connectState"), QStringLiteral("servers")).toArray();
        // Stays -1 while the list does not hold the server yet; no key is pressed then and the
        // round only waits. If the server is listed twice, the last position wins.
        int target = -1;
        for (int i = 0; i < servers.size(); ++i) {
            if (servers[i].toObject().value(QStringLiteral("server")).toString() == server) {
                target = i;
            }
        }
        const int current =
            driver.prop(QStringLiteral("serverPicker"), QStringLiteral("currentIndex")).toInt();
        if (target >= 0 && current != target) {
            driver.key(QStringLiteral("serverPicker"),
                       target > current ? QStringLiteral("Down") : QStringLiteral("Up"));
        }
        // Waits for the press to show before the next round reads the index; without this a second
        // key could be sent on a stale index and overshoot the target.
        DriverClient::waitUntil(
            [&] {
                return chosenServer(driver) == server ||
                       driver.prop(QStringLiteral("serverPicker"), QStringLiteral("currentIndex")).toInt() !=
                           current;
            },
            kPressRetryMs);
        // The chosen server decides, not the picker's index, which may move before connectState
        // follows.
        return chosenServer(driver) == server;
    });
    if (!picked) {
        qWarning().noquote() << "the connect screen never took the server" << server << "; it has"
                             << chosenServer(driver);
    }
    return picked;
}

bool pressConnectButton(DriverClient &driver) {
    if (!driver.waitForProp(QStringLiteral("connectState"), QStringLiteral("canClick"), true)) {
        qWarning() << "the click guard of the connect button never passed";
        return false;
    }
    return driver.waitAndClick(QStringLiteral("connectButton"));
}

bool connectTunnel(DriverClient &driver) {
    // The status is awaited before the press, so that the button is not pressed while an earlier
    // tunnel is still closing; a failed step skips the rest.
    return waitForStatus(driver, QStringLiteral("disconnected")) && pressConnectButton(driver) &&
           waitForStatus(driver, QStringLiteral("connected"));
}

bool closeMenu(DriverClient &driver) {
    // One entry, navLog, stands for the whole navigation: when it is hidden no key is sent and the
    // call succeeds.
    if (!driver.visible(QStringLiteral("navLog"))) {
        return true;
    }
    const bool closed = driver.key(QStringLiteral("navLog"), QStringLiteral("Escape")) &&
                        DriverClient::waitUntil([&] { return !driver.visible(QStringLiteral("navLog")); });
    if (!closed) {
        qWarning() << "the side navigation never closed";
    }
    return closed;
}

} // namespace RoadSteps
