#pragma once

#include "dnsSettings.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>

// The command line of the host's own DNS forwarder (dnsmasq) for one tunnel, where systemd-resolved
// does not run: it listens on a loopback address of its own and sends each name where the
// tunnel's settings say. Names under the tunnel's search and routing domains go to the tunnel's
// servers; every other name to the tunnel's servers too when the tunnel takes the default gateway,
// else to the local network's resolvers.
struct ForwarderPlan {
    QHostAddress listenAddress;
    DnsSettings tunnel;
    QList<QHostAddress> localResolvers; // from the system's resolv.conf before the host points it here
};

inline constexpr int kForwarderCacheSize = 1000;

// Every value in it is re-checked here and written from its parsed form, so no text can become an
// option of its own: a domain that is not one dnsDomain() keeps as it is, or an address that is not
// a plain IPv4 or IPv6 one, is left out. The forwarder's own address is never one of its servers.
QStringList forwarderArguments(const ForwarderPlan &plan);

// The servers that answer names outside the tunnel's domains, as the plan has them.
QList<QHostAddress> otherNameServers(const ForwarderPlan &plan);
