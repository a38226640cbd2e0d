#pragma once

#include "drivers/openvpnDriver.h"
#include "drivers/simulatedDriver.h"
#include "peerLimits.h"

#include <QString>
#include <QStringList>

#include <optional>

struct HostOptions {
    QString socketPath;
    QString driver;
    QString allowGroup; // empty: no group beyond root and the host's own user
    SimulatedOptions simulated;
    OpenvpnOptions openvpn;
    PeerLimits peers;
};

// Parses the command line (arguments[0] is the program). On a usage error returns
// std::nullopt with the message in error; --help and --version print and exit.
std::optional<HostOptions> parseHostOptions(const QStringList &arguments, QString *error);
