#pragma once

#include "openvpnDriver.h"
#include "simulatedDriver.h"

#include <QString>

#include <memory>

class TunnelDriver;

// The one place where the driver named on the command line is made.
// On failure returns null and says why in error.
std::unique_ptr<TunnelDriver> makeTunnelDriver(const QString &name, const SimulatedOptions &simulated,
                                               const OpenvpnOptions &openvpn, QString *error);
