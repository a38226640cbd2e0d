#pragma once

#include "tunnelDriver.h"

#include <optional>

// The proxies a rebuilt config sends the tunnel through, as the proxyCredentials event names
// them: the first HTTP and the first SOCKS proxy it names (a profile with several of a kind, in
// <connection> blocks, is asked about under the first).
struct ProxyRoute {
    std::optional<ProxyQuestion> http;
    std::optional<ProxyQuestion> socks;
    // Why the config cannot go through its proxy, empty when it can: a proxy carries the
    // tunnel over TCP only, and openvpn's own default is UDP.
    QString problem;
};

// config: what rebuildOpenvpnProfile wrote, plus the host's remote line.
ProxyRoute readProxyRoute(const QString &config);
