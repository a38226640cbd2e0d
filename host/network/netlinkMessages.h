#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// One rtnetlink message about links, addresses or routes, reduced to what the host's network
// watch decides on. Only the fields of its kind are set.
struct NetlinkMessage {
    enum class Kind {
        Link,    // RTM_NEWLINK / RTM_DELLINK
        Address, // RTM_NEWADDR / RTM_DELADDR
        Route,   // RTM_NEWROUTE / RTM_DELROUTE
        Done,    // NLMSG_DONE: the end of a dump
        Error,   // NLMSG_ERROR: an answer to a request (0: acknowledged)
        Other,   // any other type, skipped
    };
    Kind kind = Kind::Other;
    bool removed = false; // a DEL message
    quint32 sequence = 0;
    quint32 portId = 0;
    int interfaceIndex = 0; // links and addresses: the interface; routes: the output interface (0: none)
    // Link
    QString interfaceName; // empty when the message names none
    quint32 linkFlags = 0; // IFF_*
    // Address and route
    int family = 0; // AF_INET or AF_INET6 (others are Other)
    // Address
    QByteArray address; // 4 or 16 bytes: the local address
    int prefixLength = 0;
    // Route
    int destinationLength = 0;
    quint32 table = 0;
    int routeType = 0; // RTN_*
    bool cloned = false;
    // Error
    int errorNumber = 0;
};

// The most a datagram from the kernel may hold; a longer one is refused whole.
inline constexpr qsizetype kMaxNetlinkDatagram = 64 * 1024;

struct NetlinkParse {
    QList<NetlinkMessage> messages;
    QString error; // empty when the whole datagram was read
};

// Reads every message in one datagram. Strict: a length that does not fit, a header or
// attribute cut short, an interface name that is not a NUL-ended name of at most 15 bytes, or
// an address of the wrong size refuses the whole datagram (messages empty, error set).
NetlinkParse parseNetlinkDatagram(QByteArrayView datagram);
