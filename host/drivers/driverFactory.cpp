/*
 * Turns a driver name into an object. SimulatedDriver needs only construction, while OpenvpnDriver
 * must also pass prepare(); if that fails, the new driver is destroyed and the caller gets null.
 */
#include "driverFactory.h"

std::unique_ptr<TunnelDriver> makeTunnelDriver(const QString &name, const SimulatedOptions &simulated,
                                               const OpenvpnOptions &openvpn, QString *error) {
    if (name == QLatin1String("simulated"))
        return std::make_unique<SimulatedDriver>(simulated);
    if (name == QLatin1String("openvpn")) {
        auto driver = std::make_unique<OpenvpnDriver>(openvpn);
        if (!driver->prepare(error))
            return nullptr;
        return driver;
    }
    *error = QStringLiteral("unknown driver \"%1\" (use simulated or openvpn)").arg(name);
    return nullptr;
}
