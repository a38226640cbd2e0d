#pragma once

#include "netlinkMessages.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// A change of the machine's network that the tunnel's connection may not survive.
struct NetworkChange {
    enum class Kind {
        Link,         // another interface went down or up, appeared up or went away
        Address,      // an address on another interface was added or removed
        DefaultRoute, // a default route on another interface was added, replaced or removed
        Lost,         // the kernel dropped messages: what changed is unknown
    };
    Kind kind;
    QString description;   // for the host's log, e.g. "eth0 went down"
    bool addition = false; // something came (up, an address, a route) rather than went
};

// The links and addresses the host knows of, kept up to date from rtnetlink messages, and which
// of those messages change the network under the tunnel. The tunnel's own device, loopback,
// link-local addresses and routes that are not a default route of the main table never count:
// openvpn adds and removes them itself while it brings the tunnel up (its host route to the
// server, redirect-gateway's two half routes), and they must not start a reconnect.
class NetworkView {
public:
    explicit NetworkView(QString tunnelDevice) : m_tunnelDevice(std::move(tunnelDevice)) {}

    // Takes the message into the view; what it changed that counts, or std::nullopt.
    std::optional<NetworkChange> apply(const NetlinkMessage &message);

private:
    struct Link {
        QString name;
        bool up = false;
        bool ignored = false; // the tunnel's device or loopback
        bool present = true;
    };
    struct AddressKey {
        int interfaceIndex;
        QByteArray address;
        int prefixLength;
        bool operator==(const AddressKey &) const = default;
    };
    friend size_t qHash(const AddressKey &key, size_t seed) {
        return qHashMulti(seed, key.interfaceIndex, key.address, key.prefixLength);
    }

    std::optional<NetworkChange> applyLink(const NetlinkMessage &message);
    std::optional<NetworkChange> applyAddress(const NetlinkMessage &message);
    std::optional<NetworkChange> applyRoute(const NetlinkMessage &message) const;
    QString nameOf(int interfaceIndex) const;
    void forgetRemovedLinks();

    QString m_tunnelDevice;
    QHash<int, Link> m_links;
    QSet<AddressKey> m_addresses;
};
