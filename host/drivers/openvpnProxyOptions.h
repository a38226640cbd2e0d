#pragma once

#include "openvpnAllowlist.h"

#include <optional>

// The proxy options of a profile: http-proxy, socks-proxy and http-proxy-option, with a proxy
// named by host name or address and port, kept in the forms that have openvpn ask for the proxy's
// user name and password over the management socket (never a file: the host asks the tunnel's
// owner). std::nullopt when the directive is not a proxy option.
std::optional<DirectiveVerdict> judgeProxyDirective(const QStringList &words);

// A proxy's host as a profile may name it: a host name, an IPv4 or an IPv6 address.
bool isProxyHost(const QString &host);
