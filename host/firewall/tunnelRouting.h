#pragma once

#include "firewallPlan.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What the firewall needs to know of a tunnel, read from the environment openvpn reports as it
// brings the tunnel up (see UpDownReader). The names and forms are openvpn 2.6's:
// - redirect_gateway: 0, or 1 when the IPv4 default gateway went into the tunnel.
// - ifconfig_ipv6_local: the tunnel's own IPv6 address, only when it carries IPv6.
// - route_ipv6_network_N = "ADDRESS/BITS": the IPv6 routes into the tunnel; "redirect-gateway
//   ipv6" shows as ::/3, 2000::/4, 3000::/4 and fc00::/7, a pushed default as ::/0 or two halves.
// - trusted_ip (or trusted_ip6) and trusted_port: the server's address openvpn talks to.
// - proto_N, remote_N, remote_port_N: the profile's connection entries; http_proxy_server_N /
//   http_proxy_port_N and socks_proxy_server_N / socks_proxy_port_N: the proxy of an entry.
// Every value is parsed strictly; what does not parse is left out, with a note in dropped.
struct TunnelRouting {
    bool fullTunnel = false; // the IPv4 default gateway is the tunnel
    // The tunnel has an IPv6 address and its IPv6 routes cover all global unicast (2000::/3).
    bool carriesIpv6Default = false;
    QList<Endpoint> endpoints; // literal addresses only: names cannot be allowed as such
    QStringList dropped;
};

inline constexpr qsizetype kMaxIpv6Routes = 64;

TunnelRouting readTunnelRouting(const QList<std::pair<QString, QString>> &environment);

// A server's literal IPv4 (a plain dotted quad) or IPv6 address: no scope, not loopback, multicast,
// unspecified or IPv4 written as IPv6.
std::optional<QHostAddress> literalServerAddress(const QString &text);

// The transport of one of openvpn's protocol names ("udp", "udp6", "tcp-client", ...).
std::optional<Transport> transportOf(const QString &proto);
