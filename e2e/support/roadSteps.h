#pragma once
#include "e2eStack.h"

// Steps of the road that several tests take through the client's views. Each returns false,
// with a warning that says which part never came, when the step does not complete.
namespace RoadSteps {

inline const QString demoUser = QStringLiteral("demo");
inline const QString demoPassword = QStringLiteral("demo1234");
inline const QString demoTenant = QStringLiteral("demo");

// The backend with the demo seed and the host with the simulated driver (its default delays,
// then these options), in new folders; the client is not started yet. Null when one did not start.
std::unique_ptr<E2eStack> backendAndHost(const QStringList &simulatedOptions = {});
// A fresh road in new folders: the backend with the demo seed, the host with the simulated
// driver (its default delays, then these options) and a client that never ran; null when one
// of them did not start.
std::unique_ptr<E2eStack> startedStack(const QStringList &simulatedOptions = {});
// As startedStack, then signed in as the demo user on the connect screen.
std::unique_ptr<E2eStack> signedInStack(const QStringList &simulatedOptions = {});

// Opens the side menu of the connect screen and presses one of its entries once it has slid in.
bool openMenuEntry(DriverClient &driver, const QString &entry);
// Closes the side navigation, when it is open, as a keyboard user does (Escape), and waits until
// it has slid out: while it is open nothing behind it can be pressed.
bool closeMenu(DriverClient &driver);

// The status of the connect screen: disconnected, connecting, connected, disconnecting.
QString connectStatus(DriverClient &driver);
bool waitForStatus(DriverClient &driver, const QString &status, int timeoutMs = E2eLimits::kStepLimitMs);

// The server the connect screen has chosen.
QString chosenServer(DriverClient &driver);
// Picks a server with the arrow keys on the picker, as a keyboard user would.
bool pickServer(DriverClient &driver, const QString &server);
// Presses the connect button once the click guard of the last accepted press has passed: the
// client drops a press closer than that to the one before, by design, so a press made without
// this wait may be lost on a loaded machine. False when the guard never passed or the button
// never was pressable.
bool pressConnectButton(DriverClient &driver);
// Presses the connect button on a disconnected screen and waits for "connected".
bool connectTunnel(DriverClient &driver);

} // namespace RoadSteps
