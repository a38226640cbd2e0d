#include "driverFactory.h"

std::unique_ptr<TunnelDriver> makeTunnelDriver(const QString &name, const SimulatedOptions &simulated, QString *error)
{
    if (name == QLatin1String("simulated"))
        return std::make_unique<SimulatedDriver>(simulated);
    if (name == QLatin1String("openvpn")) {
        *error = QStringLiteral("the openvpn driver is not built yet; use --driver simulated");
        return nullptr;
    }
    *error = QStringLiteral("unknown driver \"%1\" (use simulated or openvpn)").arg(name);
    return nullptr;
}
