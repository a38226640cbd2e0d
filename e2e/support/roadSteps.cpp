#include "roadSteps.h"

namespace RoadSteps {

std::unique_ptr<E2eStack> startedStack(const QStringList &simulatedOptions)
{
    auto stack = std::make_unique<E2eStack>();
    if (!stack->ok() || !stack->startBackend() ||
        !stack->startHost(QStringList{"--driver", "simulated", "--sim-connect-delay", "1000", "--sim-disconnect-delay",
                                      "100"} +
                          simulatedOptions) ||
        !stack->startClient()) {
        return nullptr;
    }
    return stack;
}

bool openMenuEntry(DriverClient &driver, const QString &entry)
{
    if (!driver.visible(entry) && !driver.waitAndClick(QStringLiteral("menuButton"))) {
        return false;
    }
    // The panel slides in from the left: press the entry once it is fully in.
    return DriverClient::waitUntil([&] {
               const QJsonObject found = driver.find(entry);
               return found.value(QStringLiteral("visible")).toBool() &&
                      found.value(QStringLiteral("geometry")).toObject().value(QStringLiteral("x")).toDouble() >= 0;
           }) &&
           driver.click(entry);
}

QString connectStatus(DriverClient &driver)
{
    return driver.prop(QStringLiteral("connectState"), QStringLiteral("status")).toString();
}

bool waitForStatus(DriverClient &driver, const QString &status, int timeoutMs)
{
    return DriverClient::waitUntil([&] { return connectStatus(driver) == status; }, timeoutMs);
}

} // namespace RoadSteps
