#pragma once
#include "e2eStack.h"

// Steps of the road that several tests take through the client's views.
namespace RoadSteps {

inline const QString demoUser = QStringLiteral("demo");
inline const QString demoPassword = QStringLiteral("demo1234");
inline const QString demoTenant = QStringLiteral("demo");

// Backend, host (simulated driver with these options) and client, all started.
std::unique_ptr<E2eStack> startedStack(const QStringList &simulatedOptions = {});

// Opens the side menu of the connect screen and presses one of its entries once it has slid in.
bool openMenuEntry(DriverClient &driver, const QString &entry);

// The status of the connect screen: disconnected, connecting, connected, disconnecting.
QString connectStatus(DriverClient &driver);
bool waitForStatus(DriverClient &driver, const QString &status, int timeoutMs = 15000);

} // namespace RoadSteps
