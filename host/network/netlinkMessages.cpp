/*
 * Turns one raw rtnetlink datagram into a list of NetlinkMessage values, checking every length
 * before it is used. parseNetlinkDatagram() walks the message headers and hands the body of a
 * link, address or route message to the reader for that kind, which takes the fixed struct, then
 * the attributes, and fills in the message. A reader returns false for malformed input, and one
 * such result also discards the messages already read, so the caller gets the whole datagram or
 * nothing. No state is kept between calls, and the results own their data.
 */
#include "netlinkMessages.h"

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>

namespace {

// Rounds up to the 4-byte boundary on which netlink places messages and attributes: 5 gives (5 +
// 3) & ~3 = 8, and 8 stays 8.
constexpr qsizetype align4(qsizetype size) {
    return (size + 3) & ~qsizetype(3);
}

// Copies the bytes instead of casting the pointer, because a position inside a datagram need not
// be aligned for T. The caller must have checked that sizeof(T) bytes are there.
template <typename T> T readStruct(QByteArrayView bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// The payload is a view into the datagram, so an attribute must not outlive the buffer it was read
// from.
struct Attribute {
    quint16 type;
    QByteArrayView payload;
};

// The attributes after a message's fixed part; std::nullopt when one does not fit.
std::optional<QList<Attribute>> readAttributes(QByteArrayView bytes) {
    QList<Attribute> attributes;
    while (!bytes.isEmpty()) {
        if (bytes.size() < qsizetype(sizeof(rtattr)))
            return std::nullopt;
        const auto header = readStruct<rtattr>(bytes);
        // A length of 0 would keep the loop from advancing, any other length below the header's
        // size would make the payload size negative, and one above what is left would run past the
        // end.
        if (header.rta_len < sizeof(rtattr) || header.rta_len > bytes.size())
            return std::nullopt;
        // The mask drops the flag bits that can share the type field, so the type compares equal
        // to the plain IFLA_, IFA_ and RTA_ constants.
        attributes.append({quint16(header.rta_type & NLA_TYPE_MASK),
                           bytes.sliced(sizeof(rtattr), header.rta_len - qsizetype(sizeof(rtattr)))});
        // The last attribute may come without its padding, so the step is capped: with 10 bytes
        // left and a length of 10, align4() gives 12 but the step is 10.
        bytes = bytes.sliced(std::min(align4(header.rta_len), bytes.size()));
    }
    return attributes;
}

std::optional<quint32> readU32(QByteArrayView payload) {
    if (payload.size() != sizeof(quint32))
        return std::nullopt;
    return readStruct<quint32>(payload);
}

// A NUL-ended interface name of 1 to IFNAMSIZ - 1 printable bytes, none of them a slash.
std::optional<QString> readInterfaceName(QByteArrayView payload) {
    const qsizetype end = payload.indexOf('\0');
    // indexOf() gives -1 without a NUL and 0 for an empty name; the first test refuses both.
    if (end < 1 || end >= IFNAMSIZ)
        return std::nullopt;
    for (const char c : payload.first(end)) {
        if (c <= ' ' || c > '~' || c == '/')
            return std::nullopt;
    }
    return QString::fromLatin1(payload.first(end));
}

// Zero stands for any other family. readAddress() and readRoute() turn such a message into
// Kind::Other instead of refusing the datagram.
qsizetype addressSize(int family) {
    return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
}

bool readLink(QByteArrayView body, NetlinkMessage &message) {
    if (body.size() < qsizetype(sizeof(ifinfomsg)))
        return false;
    const auto info = readStruct<ifinfomsg>(body);
    const auto attributes = readAttributes(body.sliced(align4(sizeof(ifinfomsg))));
    if (!attributes || info.ifi_index <= 0)
        return false;
    message.interfaceIndex = info.ifi_index;
    message.linkFlags = info.ifi_flags;
    for (const Attribute &attribute : *attributes) {
        if (attribute.type != IFLA_IFNAME)
            continue;
        const std::optional<QString> name = readInterfaceName(attribute.payload);
        if (!name)
            return false;
        message.interfaceName = *name;
    }
    return true;
}

bool readAddress(QByteArrayView body, NetlinkMessage &message) {
    if (body.size() < qsizetype(sizeof(ifaddrmsg)))
        return false;
    const auto info = readStruct<ifaddrmsg>(body);
    const auto attributes = readAttributes(body.sliced(align4(sizeof(ifaddrmsg))));
    const qsizetype size = addressSize(info.ifa_family);
    // The index is unsigned here but kept as an int, so a value that would not fit is refused
    // before the cast below.
    if (!attributes || info.ifa_index == 0 || info.ifa_index > quint32(INT_MAX))
        return false;
    if (size == 0) {
        message.kind = NetlinkMessage::Kind::Other;
        return true;
    }
    if (info.ifa_prefixlen > size * 8)
        return false;
    QByteArrayView address, local;
    for (const Attribute &attribute : *attributes) {
        if (attribute.type != IFA_ADDRESS && attribute.type != IFA_LOCAL)
            continue;
        // NetworkView reads the first two address bytes without a check of its own and relies on
        // this test for 4 or 16 bytes.
        if (attribute.payload.size() != size)
            return false;
        (attribute.type == IFA_LOCAL ? local : address) = attribute.payload;
    }
    // IFA_LOCAL is this end's address; on a point-to-point link IFA_ADDRESS is the peer's.
    const QByteArrayView chosen = local.isEmpty() ? address : local;
    if (chosen.isEmpty())
        return false;
    message.interfaceIndex = int(info.ifa_index);
    message.family = info.ifa_family;
    message.prefixLength = info.ifa_prefixlen;
    message.address = chosen.toByteArray();
    return true;
}

bool readRoute(QByteArrayView body, NetlinkMessage &message) {
    if (body.size() < qsizetype(sizeof(rtmsg)))
        return false;
    const auto info = readStruct<rtmsg>(body);
    const auto attributes = readAttributes(body.sliced(align4(sizeof(rtmsg))));
    if (!attributes)
        return false;
    const qsizetype size = addressSize(info.rtm_family);
    if (size == 0) {
        message.kind = NetlinkMessage::Kind::Other;
        return true;
    }
    if (info.rtm_dst_len > size * 8)
        return false;
    message.family = info.rtm_family;
    message.destinationLength = info.rtm_dst_len;
    // This field is a single byte; an RTA_TABLE attribute, when present, replaces it below with
    // the full 32-bit table number.
    message.table = info.rtm_table;
    message.routeType = info.rtm_type;
    message.cloned = (info.rtm_flags & RTM_F_CLONED) != 0;
    for (const Attribute &attribute : *attributes) {
        if (attribute.type == RTA_OIF) {
            const std::optional<quint32> index = readU32(attribute.payload);
            if (!index || *index > quint32(INT_MAX))
                return false;
            message.interfaceIndex = int(*index);
        } else if (attribute.type == RTA_TABLE) {
            const std::optional<quint32> table = readU32(attribute.payload);
            if (!table)
                return false;
            message.table = *table;
        } else if ((attribute.type == RTA_DST || attribute.type == RTA_GATEWAY) &&
                   attribute.payload.size() != size) {
            return false;
        }
    }
    return true;
}

} // namespace

NetlinkParse parseNetlinkDatagram(QByteArrayView datagram) {
    NetlinkParse parse;
    const auto refuse = [&](const QString &why) {
        parse.messages.clear();
        parse.error = why;
        return parse;
    };
    if (datagram.size() > kMaxNetlinkDatagram)
        return refuse(QStringLiteral("a datagram of %1 bytes").arg(datagram.size()));
    QByteArrayView rest = datagram;
    while (!rest.isEmpty()) {
        if (rest.size() < qsizetype(sizeof(nlmsghdr)))
            return refuse(QStringLiteral("a message header cut short"));
        const auto header = readStruct<nlmsghdr>(rest);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > quint32(rest.size()))
            return refuse(QStringLiteral("a message length of %1 with %2 bytes left")
                              .arg(header.nlmsg_len)
                              .arg(rest.size()));
        const QByteArrayView body = rest.sliced(sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
        rest = rest.sliced(std::min(align4(header.nlmsg_len), rest.size()));

        NetlinkMessage message;
        message.sequence = header.nlmsg_seq;
        message.portId = header.nlmsg_pid;
        // Stays true for types without a reader, so an unknown message is passed on as Kind::Other
        // and the rest of the datagram is still read.
        bool read = true;
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
            message.kind = NetlinkMessage::Kind::Link;
            message.removed = header.nlmsg_type == RTM_DELLINK;
            read = readLink(body, message);
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR:
            message.kind = NetlinkMessage::Kind::Address;
            message.removed = header.nlmsg_type == RTM_DELADDR;
            read = readAddress(body, message);
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            message.kind = NetlinkMessage::Kind::Route;
            message.removed = header.nlmsg_type == RTM_DELROUTE;
            read = readRoute(body, message);
            break;
        case NLMSG_DONE:
            message.kind = NetlinkMessage::Kind::Done;
            break;
        case NLMSG_ERROR:
            message.kind = NetlinkMessage::Kind::Error;
            read = body.size() >= qsizetype(sizeof(nlmsgerr));
            // The kernel sends errno values negated: -2 becomes 2, and 0 stays 0. Negating in 64
            // bits avoids an overflow for the smallest int, and the mask keeps the result in the
            // range of a non-negative int.
            if (read)
                message.errorNumber = int(-qint64(readStruct<nlmsgerr>(body).error) & INT_MAX);
            break;
        default:
            break;
        }
        if (!read)
            return refuse(QStringLiteral("a malformed message of type %1").arg(header.nlmsg_type));
        parse.messages.append(std::move(message));
    }
    return parse;
}
