#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The DNS a tunnel brings, as the host applies it to the tunnel's link.
struct DnsSettings {
    QList<QHostAddress> servers; // IPv4 and IPv6, in the server's order
    // Appended to short names, and names under them are looked up through the tunnel.
    QStringList searchDomains;
    // Only names under them are looked up through the tunnel (split DNS).
    QStringList routingDomains;
    // The tunnel's servers also answer every name no other link claims: only when the
    // tunnel takes the default gateway, so a split tunnel leaves other names to the local network.
    bool defaultRoute = false;

    bool hasDomains() const { return !searchDomains.isEmpty() || !routingDomains.isEmpty(); }
    // "10.232.0.1 for corp.orbisgate.test, ~lab.test, ~." and the like, for the log: ~ marks a
    // routing-only domain, ~. the root domain of a tunnel that answers every other name.
    QString describe() const;
    bool operator==(const DnsSettings &) const = default;
};

inline constexpr qsizetype kMaxDnsServers = 16;
inline constexpr qsizetype kMaxDnsDomains = 32;

// The settings and what was left out of them, each with why (the texts are the server's,
// cut short and stripped of control characters, fit for the log).
struct ParsedDns {
    DnsSettings settings;
    QStringList dropped;
};

// Reads the environment openvpn reports when the tunnel comes up. Two forms:
// - the "dns" directive of OpenVPN 2.6: dns_server_N_address_M (with dns_server_N_port_M),
//   dns_server_N_resolve_domain_M as routing-only domains, dns_search_domain_N as search
//   domains. When any of these is there, this form alone counts: openvpn also derives
//   foreign_option_N lines from it, which would only repeat it without the routing-only domains.
// - otherwise foreign_option_N = "dhcp-option TYPE VALUE": DNS and DNS6 are servers; DOMAIN,
//   DOMAIN-SEARCH and ADAPTER_DOMAIN_SUFFIX are search domains (dhcp-option has no routing-only
//   form); other types are not about DNS and are ignored.
// redirect_gateway other than 0 means the tunnel took the default gateway: the link becomes the
// DNS default route, if it has servers.
ParsedDns dnsSettingsFromEnvironment(const QList<std::pair<QString, QString>> &environment);

// A domain name as a resolver takes it: labels of letters, digits, '-' and '_' (not at a
// label's ends), 63 characters at most each, 253 in all; lower-cased, without a final dot.
std::optional<QString> dnsDomain(const QString &text);
// A literal IPv4 or IPv6 address that can serve DNS: no scope, not unspecified, loopback,
// multicast or broadcast.
std::optional<QHostAddress> dnsServerAddress(const QString &text);
