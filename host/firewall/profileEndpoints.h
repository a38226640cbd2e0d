#pragma once

#include "firewallPlan.h"

#include <QList>
#include <QString>

// The servers and proxies a rebuilt config names by literal address, each with its port and
// transport (openvpn's defaults: port 1194, udp). Named ones are left to what openvpn reports
// once it has reached one of them.
QList<Endpoint> profileEndpoints(const QString &config);
