#pragma once

#include "firewallPlan.h"

#include <QList>
#include <QString>

// The subnets directly connected to the machine's links other than loopback and the tunnel's
// device, as they are now: where the local network is, for a kill switch that allows it.
QList<NetworkPrefix> localNetworks(const QString &tunnelDevice);
