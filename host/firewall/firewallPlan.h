#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

// What the host's nftables table holds, as the one place that decides it; buildNftRuleset() turns
// it into nft's text.

enum class Transport { Udp, Tcp };

// A VPN server (or the proxy in front of it) that openvpn talks to outside the tunnel.
struct Endpoint {
    QHostAddress address;
    quint16 port = 0;
    Transport transport = Transport::Udp;
    bool operator==(const Endpoint &) const = default;
};

// An address block: the address with its prefix length; the builder writes only the network it names.
struct NetworkPrefix {
    QHostAddress address;
    int length = 0;
    bool operator==(const NetworkPrefix &) const = default;
};

// While it is on, nothing leaves except through the tunnel's device and what it names.
struct KillSwitchPlan {
    QList<Endpoint> endpoints;
    // Empty unless the owner allowed the local network: the subnets of the machine's other links.
    bool allowLocalNetwork = false;
    QList<NetworkPrefix> localNetworks;
    // No tunnel runs: a new connect may look the server up by name.
    bool allowDns = false;
    bool operator==(const KillSwitchPlan &) const = default;
};

struct FirewallPlan {
    QString device;
    // IPv6 leaves only through the device (and loopback).
    bool blockIpv6Outside = false;
    std::optional<KillSwitchPlan> killSwitch;

    bool isEmpty() const { return !blockIpv6Outside && !killSwitch; }
    bool operator==(const FirewallPlan &) const = default;
};

inline constexpr qsizetype kMaxFirewallEndpoints = 32;
inline constexpr qsizetype kMaxLocalNetworks = 64;
