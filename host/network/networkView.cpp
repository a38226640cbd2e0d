/*
 * Keeps a bounded picture of the machine's links and addresses and decides which rtnetlink
 * messages are worth reporting. apply() sends a message to the method for its kind, which returns
 * a NetworkChange or nothing. Link entries record which interfaces are ignored, namely the tunnel
 * device and loopback, and the address and route methods depend on that. Routes are judged by the
 * message and the link table alone and are not remembered.
 */
#include "networkView.h"

#include <linux/if.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

// Bounds on what the view remembers, far above any real machine's count.
constexpr qsizetype kMaxLinks = 1024;
constexpr qsizetype kMaxAddresses = 4096;

// The IPv6 test covers fe80::/10 by keeping the top two bits of the second byte: 0xbf & 0xc0 is
// 0x80, so febf passes, while fec0 does not. The address must hold at least two bytes.
bool isLinkLocal(const NetlinkMessage &message) {
    if (message.family == AF_INET6)
        return quint8(message.address[0]) == 0xfe && (quint8(message.address[1]) & 0xc0) == 0x80;
    return quint8(message.address[0]) == 169 && quint8(message.address[1]) == 254;
}

} // namespace

std::optional<NetworkChange> NetworkView::apply(const NetlinkMessage &message) {
    switch (message.kind) {
    case NetlinkMessage::Kind::Link:
        return applyLink(message);
    case NetlinkMessage::Kind::Address:
        return applyAddress(message);
    case NetlinkMessage::Kind::Route:
        return applyRoute(message);
    default:
        return std::nullopt;
    }
}

QString NetworkView::nameOf(int interfaceIndex) const {
    const auto link = m_links.constFind(interfaceIndex);
    return link == m_links.cend() ? QStringLiteral("interface %1").arg(interfaceIndex) : link->name;
}

// A removed link keeps its entry (routes of a deleted tunnel device may be reported after the
// device itself) until the table is full.
void NetworkView::forgetRemovedLinks() {
    for (auto link = m_links.begin(); link != m_links.end();)
        link = link->present ? std::next(link) : m_links.erase(link);
}

std::optional<NetworkChange> NetworkView::applyLink(const NetlinkMessage &message) {
    // This iterator may be used only until the table changes: forgetRemovedLinks() and insert()
    // can invalidate it, so the later tests look the index up again.
    const auto known = m_links.constFind(message.interfaceIndex);
    const bool wasKnown = known != m_links.cend() && known->present;
    const bool wasUp = wasKnown && known->up;
    Link link;
    link.name = !message.interfaceName.isEmpty() ? message.interfaceName
                : known != m_links.cend()        ? known->name
                                                 : QStringLiteral("interface %1").arg(message.interfaceIndex);
    // IFF_UP alone means the interface is enabled; IFF_RUNNING is also needed, so that one with
    // its cable unplugged counts as down.
    link.up = !message.removed && (message.linkFlags & IFF_UP) && (message.linkFlags & IFF_RUNNING);
    link.ignored = link.name == m_tunnelDevice || (message.linkFlags & IFF_LOOPBACK);
    link.present = !message.removed;
    // If the table is still full after this, a new link is not stored but is still judged below.
    if (!m_links.contains(message.interfaceIndex) && m_links.size() >= kMaxLinks)
        forgetRemovedLinks();
    if (m_links.contains(message.interfaceIndex) || m_links.size() < kMaxLinks)
        m_links.insert(message.interfaceIndex, link);
    // If these entries stayed, an address that came back on the same index would look like a
    // repeat and go unreported.
    if (message.removed) {
        for (auto address = m_addresses.begin(); address != m_addresses.end();)
            address = address->interfaceIndex == message.interfaceIndex ? m_addresses.erase(address)
                                                                        : std::next(address);
    }

    // A new link that is down, a rename, or the removal of a link that was already down gives no
    // report.
    if (link.ignored || wasUp == link.up)
        return std::nullopt;
    if (message.removed)
        return NetworkChange{NetworkChange::Kind::Link, QStringLiteral("%1 went away").arg(link.name)};
    if (!wasKnown)
        return NetworkChange{NetworkChange::Kind::Link, QStringLiteral("%1 appeared").arg(link.name), true};
    return NetworkChange{NetworkChange::Kind::Link,
                         QStringLiteral("%1 went %2").arg(link.name, link.up ? u"up" : u"down"), link.up};
}

std::optional<NetworkChange> NetworkView::applyAddress(const NetlinkMessage &message) {
    const auto link = m_links.constFind(message.interfaceIndex);
    // Addresses on an interface the view does not know pass this test, unlike routes in
    // applyRoute().
    if ((link != m_links.cend() && link->ignored) || isLinkLocal(message))
        return std::nullopt;
    // The prefix length is part of the key, so the same address with 24 and then 16 bits counts as
    // two.
    const AddressKey key{message.interfaceIndex, message.address, message.prefixLength};
    if (message.removed) {
        m_addresses.remove(key);
    } else {
        // openvpn and the kernel repeat a known address to update its lifetimes: no change.
        if (m_addresses.contains(key))
            return std::nullopt;
        if (m_addresses.size() < kMaxAddresses)
            m_addresses.insert(key);
    }
    return NetworkChange{
        NetworkChange::Kind::Address,
        QStringLiteral("an address %1 %2")
            .arg(message.removed ? u"removed from" : u"added on", nameOf(message.interfaceIndex)),
        !message.removed};
}

std::optional<NetworkChange> NetworkView::applyRoute(const NetlinkMessage &message) const {
    // A destination length of 0 is what makes a route the default one. Cloned routes are cached
    // copies, and routes outside the main table do not count.
    if (message.destinationLength != 0 || message.table != RT_TABLE_MAIN ||
        message.routeType != RTN_UNICAST || message.cloned)
        return std::nullopt;
    // A route through an interface the view never saw cannot be told from the tunnel's: it does
    // not count. A multipath route names no single interface and counts.
    QString where = QStringLiteral("several interfaces");
    if (message.interfaceIndex != 0) {
        const auto link = m_links.constFind(message.interfaceIndex);
        if (link == m_links.cend() || link->ignored)
            return std::nullopt;
        where = link->name;
    }
    return NetworkChange{
        NetworkChange::Kind::DefaultRoute,
        QStringLiteral("the default route %1 %2").arg(message.removed ? u"removed from" : u"set on", where),
        !message.removed};
}
