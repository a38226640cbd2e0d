#pragma once
#include "Screens/Connect/vpn/hostProxyQuestion.h"
#include "Screens/Connect/vpn/proxyCredentials.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The proxy credentials the user chose to remember, one pair per proxy (kind, host and port), in
// the credential store only: never in the preferences, a log or the console. Signing out keeps
// them: they belong to the office's proxy, not to the VPN account, and a pair the proxy no longer
// takes is forgotten the first time it refuses it.
class RememberedProxyCredentials {
public:
    // The keychain entry's name for the proxy that asks.
    static QString keyFor(const HostProxyQuestion &proxy);

    // The remembered pair; none when there is none, the keychain is not usable, or the entry is
    // not a pair the host would take.
    static QCoro::Task<std::optional<ProxyCredentials>> recall(HostProxyQuestion proxy);
    // Keeps the pair; a keychain that cannot store it says so on the console, and the pair is
    // simply not remembered.
    static void remember(const HostProxyQuestion &proxy, const ProxyCredentials &credentials);
    static void forget(const HostProxyQuestion &proxy);
};
