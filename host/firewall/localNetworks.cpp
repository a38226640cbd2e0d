/*
 * Lists the subnets of the interfaces that are up, in a form buildNftRuleset accepts. Addresses
 * keep their host bits here, and prefixText masks them later.
 */
#include "localNetworks.h"

#include <QNetworkInterface>

QList<NetworkPrefix> localNetworks(const QString &tunnelDevice) {
    QList<NetworkPrefix> networks;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (interface.name() == tunnelDevice || interface.type() == QNetworkInterface::Loopback ||
            !interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            QHostAddress address = entry.ip();
            // A scope left in place would make isPlainAddress refuse the address, and with it the
            // whole ruleset.
            address.setScopeId({});
            // Link-local blocks are allowed as a whole already.
            if (address.isLinkLocal() || entry.prefixLength() <= 0)
                continue;
            const NetworkPrefix prefix{address, entry.prefixLength()};
            // Entries past the limit are left out, because buildNftRuleset refuses a plan that
            // holds more.
            if (!networks.contains(prefix) && networks.size() < kMaxLocalNetworks)
                networks << prefix;
        }
    }
    return networks;
}
