// Which rtnetlink messages the host takes for a change of network that the tunnel must follow,
// on datagrams built byte by byte as the kernel sends them, and which malformed ones it refuses.

#include "network/netlinkMessages.h"
#include "network/networkView.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <linux/if.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// Copies the value's memory as it lies, in the machine's own byte order, which is also how netlink
// headers travel. T must therefore be a plain struct or integer without pointers.
template <typename T> QByteArray bytesOf(const T &value) {
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof(T));
}

// Netlink starts each header and attribute on a 4-byte boundary. A size that is already a multiple
// of 4 is left alone; 9 bytes grow to 12.
QByteArray padded(QByteArray bytes) {
    while (bytes.size() % 4)
        bytes.append('\0');
    return bytes;
}

QByteArray attribute(quint16 type, const QByteArray &payload) {
    // The length counts the 4-byte header and the payload but not the padding added after it.
    // "eth0" with its NUL gives 4 + 5 = 9 in the header, while the attribute takes up 12 bytes.
    const rtattr header{quint16(sizeof(rtattr) + payload.size()), type};
    return padded(bytesOf(header) + payload);
}

QByteArray message(quint16 type, const QByteArray &body) {
    nlmsghdr header{};
    // The length covers the 16-byte header and the body as given, so padding inside the body is
    // counted and padding added here is not. A link named "eth0" comes to 16 + 16 + 12 = 44.
    header.nlmsg_len = quint32(sizeof(nlmsghdr) + body.size());
    header.nlmsg_type = type;
    return padded(bytesOf(header) + body);
}

// The name goes out with its terminating NUL as part of the payload, since a name without one is
// among the refused cases below.
QByteArray link(bool removed, int index, const char *name, quint32 flags) {
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = flags;
    return message(removed ? RTM_DELLINK : RTM_NEWLINK,
                   padded(bytesOf(info)) + attribute(IFLA_IFNAME, QByteArray(name) + '\0'));
}

// Up takes both flags: IFF_UP is the administrator's switch, IFF_RUNNING says that the link can
// carry traffic. IFF_UP alone is the lost-carrier case in decisions_data().
constexpr quint32 kUp = IFF_UP | IFF_RUNNING;
constexpr quint32 kDown = 0;

QByteArray address(bool removed, int index, const QByteArray &local, int prefix) {
    ifaddrmsg info{};
    // The family follows from the size of the address alone: 4 bytes are marked as IPv4 and any
    // other size as IPv6.
    info.ifa_family = local.size() == 4 ? AF_INET : AF_INET6;
    info.ifa_prefixlen = quint8(prefix);
    info.ifa_index = quint32(index);
    // The same bytes go in as IFA_LOCAL and IFA_ADDRESS. The two differ on point-to-point links,
    // where IFA_ADDRESS is the peer, and no row here covers that.
    return message(removed ? RTM_DELADDR : RTM_NEWADDR,
                   padded(bytesOf(info)) + attribute(IFA_LOCAL, local) + attribute(IFA_ADDRESS, local));
}

QByteArray route(bool removed, int family, int destinationLength, int outputInterface,
                 quint32 table = RT_TABLE_MAIN) {
    rtmsg info{};
    info.rtm_family = quint8(family);
    info.rtm_dst_len = quint8(destinationLength);
    // The header has just 8 bits for the table, so the number is capped at RT_TABLE_COMPAT (252)
    // and the full one goes into RTA_TABLE. The main table, 254, thus has 252 in the header and
    // 254 in the attribute, and a parser that trusted the header would get it wrong. Table 100 is
    // the same in both.
    info.rtm_table = quint8(std::min<quint32>(table, RT_TABLE_COMPAT));
    info.rtm_type = RTN_UNICAST;
    // Destination and gateway must have the size of the family's addresses. What makes a route the
    // default one here is a destination length of 0, not the zero bytes of the destination.
    const qsizetype size = family == AF_INET ? 4 : 16;
    return message(removed ? RTM_DELROUTE : RTM_NEWROUTE,
                   padded(bytesOf(info)) + attribute(RTA_TABLE, bytesOf(table)) +
                       attribute(RTA_DST, QByteArray(size, '\0')) +
                       attribute(RTA_GATEWAY, QByteArray(size, '\x0a')) +
                       attribute(RTA_OIF, bytesOf(quint32(outputInterface))));
}

// The sizes are given because the bytes contain a zero, at which a QByteArray made from a plain C
// string would stop.
const QByteArray kLanAddress("\x0a\x1f\x00\x02", 4);
const QByteArray kOtherAddress("\x0a\x1f\x00\x07", 4);
const QByteArray kTunnelAddress("\x0a\x20\x00\x02", 4);
const QByteArray kLinkLocal6 = QByteArray::fromHex("fe800000000000000000000000000001");
const QByteArray kGlobal6 = QByteArray::fromHex("20010db8000000000000000000000002");

// Interface indexes as the kernel would number them. kNewTunnel is what the tunnel device gets
// when it is made again, and kUnknown is an index that no link message in this file announces.
constexpr int kLoopback = 1, kLan = 2, kTunnel = 5, kNewTunnel = 6, kWifi = 9, kUnknown = 40;

// A machine with loopback, a LAN link with an address, and the tunnel up with its address:
// what the dumps at the host's start would have filled in.
QByteArray knownMachine() {
    // Links stand ahead of the addresses that refer to them, so index 5 already has the name
    // orbisgate0 when the tunnel's address is applied.
    return link(false, kLoopback, "lo", kUp | IFF_LOOPBACK) + link(false, kLan, "eth0", kUp) +
           link(false, kTunnel, "orbisgate0", kUp) + address(false, kLan, kLanAddress, 24) +
           address(false, kLan, kGlobal6, 64) + address(false, kTunnel, kTunnelAddress, 24);
}

// Applies every message of the datagram in order but returns what the last one gave, even if that
// is no change and an earlier one was. Rows that check a decision therefore send a single message
// as their datagram, and longer ones serve to set up state.
std::optional<NetworkChange> lastChange(NetworkView &view, const QByteArray &datagram) {
    const NetlinkParse parse = parseNetlinkDatagram(datagram);
    // Stops the whole run: a refused datagram yields no messages, which would otherwise pass for
    // the expected answer in every row that wants no change.
    if (!parse.error.isEmpty())
        qFatal("a test datagram was refused: %s", qPrintable(parse.error));
    std::optional<NetworkChange> last;
    for (const NetlinkMessage &message : parse.messages)
        last = view.apply(message);
    return last;
}

} // namespace

// Test columns are stored and fetched through Qt's metatype system, so the optional has to be
// known there; the declaration must stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<NetworkChange::Kind>)

class TestNetworkChanges : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its table by name: it runs the one ending in _data first, then the
    // other once per row. Rename both together.
    void decisions_data();
    void decisions();
    void malformedDatagramsAreRefusedWhole_data();
    void malformedDatagramsAreRefusedWhole();
    void messagesOfADatagramAreReadInOrder();
    void kernelDumpsAreReadWhole();
};

// Each row starts from knownMachine(), applies `before` to it and then asks what the one message
// in `datagram` means. Most groups hold a case that counts next to its near miss, so a rule made
// too wide or too narrow shows up in a named row.
void TestNetworkChanges::decisions_data() {
    using Kind = NetworkChange::Kind;
    QTest::addColumn<QByteArray>("before"); // after knownMachine()
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<std::optional<Kind>>("expected");
    QTest::addColumn<bool>("came"); // something came rather than went
    // In rows that expect none, the value for `came` is a filler that decisions() does not look
    // at.
    const std::optional<Kind> none;

    QTest::newRow("lan goes down") << QByteArray() << link(false, kLan, "eth0", kDown)
                                   << std::optional(Kind::Link) << false;
    QTest::newRow("lan up, carrier lost")
        << QByteArray() << link(false, kLan, "eth0", IFF_UP) << std::optional(Kind::Link) << false;
    // The link must first be taken down in `before`. knownMachine() has it up already, and a
    // second up message would be the repeat of the next row.
    QTest::newRow("lan comes back up") << link(false, kLan, "eth0", kDown) << link(false, kLan, "eth0", kUp)
                                       << std::optional(Kind::Link) << true;
    QTest::newRow("lan repeated as it was (mtu, statistics)")
        << QByteArray() << link(false, kLan, "eth0", kUp) << none << false;
    // The deletion still carries the flags of a link that is up, so it has to be told by the
    // message type and not by the flags.
    QTest::newRow("lan deleted") << QByteArray() << link(true, kLan, "eth0", kUp) << std::optional(Kind::Link)
                                 << false;
    QTest::newRow("new link appears up")
        << QByteArray() << link(false, kWifi, "wlan0", kUp) << std::optional(Kind::Link) << true;
    // A link that first shows up down has taken no path away and offers none, so it is not a
    // change until it comes up.
    QTest::newRow("new link appears down")
        << QByteArray() << link(false, kWifi, "wlan0", kDown) << none << false;
    QTest::newRow("tunnel device goes down")
        << QByteArray() << link(false, kTunnel, "orbisgate0", kDown) << none << false;
    QTest::newRow("tunnel device deleted")
        << QByteArray() << link(true, kTunnel, "orbisgate0", kUp) << none << false;
    // The new device has index 6 where the old one had 5. It must be recognised by its name, or
    // the host would take its own tunnel for a new network.
    QTest::newRow("tunnel device made again") << link(true, kTunnel, "orbisgate0", kUp)
                                              << link(false, kNewTunnel, "orbisgate0", kUp) << none << false;
    QTest::newRow("loopback goes down")
        << QByteArray() << link(false, kLoopback, "lo", IFF_LOOPBACK) << none << false;

    QTest::newRow("address added on lan")
        << QByteArray() << address(false, kLan, kOtherAddress, 24) << std::optional(Kind::Address) << true;
    QTest::newRow("address removed from lan")
        << QByteArray() << address(true, kLan, kLanAddress, 24) << std::optional(Kind::Address) << false;
    // The prefix length is part of what makes an address known: the same bytes with /16 instead of
    // /24 count as an addition.
    QTest::newRow("same address, other prefix")
        << QByteArray() << address(false, kLan, kLanAddress, 16) << std::optional(Kind::Address) << true;
    // The kernel announces an address again when its lifetimes are renewed, so a message equal to
    // what the view holds must stay quiet.
    QTest::newRow("known address repeated (lifetimes)")
        << QByteArray() << address(false, kLan, kGlobal6, 64) << none << false;
    // The same address and prefix were known before, so this counts as an addition only if
    // deleting the link also drops its addresses from the view. Otherwise it would look like a
    // repeat.
    QTest::newRow("address gone with its link comes back")
        << link(true, kLan, "eth0", kUp) + link(false, kLan, "eth0", kDown)
        << address(false, kLan, kLanAddress, 24) << std::optional(Kind::Address) << true;
    QTest::newRow("ipv6 link-local added")
        << QByteArray() << address(false, kLan, kLinkLocal6, 64) << none << false;
    QTest::newRow("address on the tunnel")
        << QByteArray() << address(false, kTunnel, kOtherAddress, 24) << none << false;
    QTest::newRow("address removed from the tunnel")
        << QByteArray() << address(true, kTunnel, kTunnelAddress, 24) << none << false;

    QTest::newRow("default route set on lan")
        << QByteArray() << route(false, AF_INET, 0, kLan) << std::optional(Kind::DefaultRoute) << true;
    QTest::newRow("default route removed from lan")
        << QByteArray() << route(true, AF_INET, 0, kLan) << std::optional(Kind::DefaultRoute) << false;
    QTest::newRow("ipv6 default route on lan")
        << QByteArray() << route(false, AF_INET6, 0, kLan) << std::optional(Kind::DefaultRoute) << true;
    // A multipath route names its interfaces in a list of next hops instead of one output
    // interface; index 0 stands for that here. It must still count, unlike the nonzero index of
    // the last row, which the view does not know.
    QTest::newRow("multipath default route")
        << QByteArray() << route(false, AF_INET, 0, 0) << std::optional(Kind::DefaultRoute) << true;
    QTest::newRow("default route through the tunnel")
        << QByteArray() << route(false, AF_INET, 0, kTunnel) << none << false;
    // OpenVPN's def1 option leaves the default route in place and covers it with two routes of
    // prefix length 1, so length 1 must not be taken for a default route.
    QTest::newRow("def1 half route through the tunnel")
        << QByteArray() << route(false, AF_INET, 1, kTunnel) << none << false;
    QTest::newRow("host route to the server on lan")
        << QByteArray() << route(false, AF_INET, 32, kLan) << none << false;
    QTest::newRow("lan subnet route") << QByteArray() << route(true, AF_INET, 24, kLan) << none << false;
    // Table 100 fits into the header as it is, so header and attribute agree here. In the next row
    // the local table, 255, can be told only from the attribute.
    QTest::newRow("default route of another table")
        << QByteArray() << route(false, AF_INET, 0, kLan, 100) << none << false;
    QTest::newRow("default route of the local table")
        << QByteArray() << route(false, AF_INET, 0, kLan, RT_TABLE_LOCAL) << none << false;
    // The link's removal arrives ahead of its route's, so by then index 5 no longer belongs to a
    // known link. The late message must not pass for a lost default route of the LAN.
    QTest::newRow("default route through a deleted tunnel device")
        << link(true, kTunnel, "orbisgate0", kUp) << route(true, AF_INET, 0, kTunnel) << none << false;
    QTest::newRow("default route through an unknown interface")
        << QByteArray() << route(true, AF_INET, 0, kUnknown) << none << false;
}

void TestNetworkChanges::decisions() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, datagram);
    QFETCH(std::optional<NetworkChange::Kind>, expected);
    QFETCH(bool, came);
    // Every row gets a view of its own, so no row depends on what another one left behind.
    NetworkView view(QStringLiteral("orbisgate0"));
    // The result is dropped on purpose: filling an empty view may well report changes, and what
    // counts is the state it leaves.
    lastChange(view, knownMachine() + before);
    const std::optional<NetworkChange> change = lastChange(view, datagram);
    // Has to come before the comparison of the kinds: once it passes, a change that is there means
    // that `expected` holds a value too and may be dereferenced.
    QCOMPARE(change.has_value(), expected.has_value());
    if (change) {
        QCOMPARE(change->kind, *expected);
        QCOMPARE(change->addition, came);
        QVERIFY(!change->description.isEmpty());
    }
}

// Rows that break a message in the middle or at the end of otherwise good bytes, and rows whose
// framing is right but whose contents break a rule of the field.
void TestNetworkChanges::malformedDatagramsAreRefusedWhole_data() {
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray good = link(false, kLan, "eth0", kUp);
    // Takes the bytes by value, so `good` stays whole for the next row. nlmsg_len is the first
    // field of the header, hence offset 0 in the calls; memcpy writes it whatever the alignment.
    const auto withLength = [](QByteArray bytes, qsizetype offset, quint32 length) {
        std::memcpy(bytes.data() + offset, &length, sizeof(length));
        return bytes;
    };
    // The first message is complete and followed by 10 of a header's 16 bytes. The good one must
    // not be returned either.
    QTest::newRow("header cut short") << good + good.left(10);
    // The header claims 44 + 4 = 48 bytes where 44 are there.
    QTest::newRow("length past the end") << withLength(good, 0, quint32(good.size() + 4));
    // A length of 8 is less than the 16 bytes of the header it stands in, so it cannot be a step
    // to the next message, even with a good one following.
    QTest::newRow("length below a header") << withLength(good, 0, 8) + good;
    QTest::newRow("link body cut short") << message(RTM_NEWLINK, QByteArray(8, '\0'));
    QTest::newRow("attribute past the end") << good.left(good.size() - 4);
    {
        ifinfomsg info{};
        info.ifi_index = kLan;
        const QByteArray body = padded(bytesOf(info));
        // On a little-endian machine these bytes are an attribute of length 2 and type 3,
        // IFLA_IFNAME. The length must be at least the 4 bytes of the attribute's own header.
        QTest::newRow("attribute length below its header")
            << message(RTM_NEWLINK, body + QByteArray("\x02\x00\x03\x00", 4));
        QTest::newRow("name without its NUL") << message(RTM_NEWLINK, body + attribute(IFLA_IFNAME, "eth0"));
        // Linux allows 16 bytes for a name with its NUL, so 15 characters are the most; this one
        // has 16 and the NUL.
        QTest::newRow("name of 16 bytes")
            << message(RTM_NEWLINK, body + attribute(IFLA_IFNAME, "abcdefghijklmnop" + QByteArray(1, '\0')));
        QTest::newRow("empty name") << message(RTM_NEWLINK,
                                               body + attribute(IFLA_IFNAME, QByteArray(1, '\0')));
        QTest::newRow("name with a slash")
            << message(RTM_NEWLINK, body + attribute(IFLA_IFNAME, QByteArray("a/b\0", 4)));
        // Changes the struct after `body` was copied from it, so this row builds its own body.
        // Real interfaces are numbered from 1.
        info.ifi_index = 0;
        QTest::newRow("link index 0")
            << message(RTM_NEWLINK, padded(bytesOf(info)) + attribute(IFLA_IFNAME, QByteArray("eth0\0", 5)));
    }
    QTest::newRow("ipv4 address of 5 bytes")
        << address(false, kLan, QByteArray("\x0a\x1f\x00\x02\x01", 5), 24);
    QTest::newRow("ipv4 prefix of 33") << address(false, kLan, kLanAddress, 33);
    {
        ifaddrmsg info{};
        info.ifa_family = AF_INET;
        info.ifa_prefixlen = 24;
        info.ifa_index = kLan;
        // The fixed part is in order but neither IFA_LOCAL nor IFA_ADDRESS follows, so there is
        // nothing to add to the view.
        QTest::newRow("address without an address") << message(RTM_NEWADDR, padded(bytesOf(info)));
    }
    QTest::newRow("ipv6 route of 129 bits") << route(false, AF_INET6, 129, kLan);
    {
        QByteArray bad = route(false, AF_INET, 0, kLan);
        bad.chop(4); // the output interface's value, whose attribute still claims 4 bytes
        // The message length is corrected from 60 to 56, so that the message as such ends where
        // the datagram does and the fault lies in the attribute alone.
        QTest::newRow("route attribute cut short") << withLength(bad, 0, quint32(bad.size()));
    }
    // One copy more than fits whole under the limit, so the total exceeds it whatever the limit
    // is. Each copy is well formed, which leaves the size as the reason for the refusal.
    QTest::newRow("datagram too long")
        << QByteArray(kMaxNetlinkDatagram / good.size() + 1, 'x').replace("x", good);
}

void TestNetworkChanges::malformedDatagramsAreRefusedWhole() {
    QFETCH(QByteArray, datagram);
    const NetlinkParse parse = parseNetlinkDatagram(datagram);
    QVERIFY(!parse.error.isEmpty());
    QVERIFY(parse.messages.isEmpty());
}

void TestNetworkChanges::messagesOfADatagramAreReadInOrder() {
    // Names of odd lengths leave padding between the attributes and the messages.
    QByteArray done = message(NLMSG_DONE, bytesOf(qint32(0)));
    const QByteArray datagram = link(false, 3, "veth1", kUp) + address(true, 3, kGlobal6, 64) +
                                message(RTM_NEWNEIGH, QByteArray(12, '\0')) + route(false, AF_INET6, 0, 3) +
                                done;
    const NetlinkParse parse = parseNetlinkDatagram(datagram);
    QVERIFY2(parse.error.isEmpty(), qPrintable(parse.error));
    using Kind = NetlinkMessage::Kind;
    // The neighbour message and the end of the dump are counted too: a type the parser does not
    // use becomes an entry of kind Other instead of being dropped or refused.
    QCOMPARE(parse.messages.size(), 5);
    QCOMPARE(parse.messages[0].kind, Kind::Link);
    QCOMPARE(parse.messages[0].interfaceName, QStringLiteral("veth1"));
    QCOMPARE(parse.messages[0].linkFlags, kUp);
    QCOMPARE(parse.messages[1].kind, Kind::Address);
    QVERIFY(parse.messages[1].removed);
    QCOMPARE(parse.messages[1].address, kGlobal6);
    QCOMPARE(parse.messages[1].prefixLength, 64);
    QCOMPARE(parse.messages[2].kind, Kind::Other);
    QCOMPARE(parse.messages[3].kind, Kind::Route);
    QCOMPARE(parse.messages[3].family, AF_INET6);
    QCOMPARE(parse.messages[3].interfaceIndex, 3);
    // Comes from RTA_TABLE: route() put 252 into the header for the main table.
    QCOMPARE(parse.messages[3].table, quint32(RT_TABLE_MAIN));
    QCOMPARE(parse.messages[4].kind, Kind::Done);
}

// Dumps of links, addresses and routes a kernel sent for a namespace with a veth pair, an IPv4
// and an IPv6 address and a default route (the seeds of the fuzz target): nothing in them is
// refused, and the view takes them in without calling any of it a change after the fact.
void TestNetworkChanges::kernelDumpsAreReadWhole() {
    const QDir seeds(QStringLiteral(ORBISGATE_NETLINK_SEEDS));
    // Sorted by name, so the view is fed in the same order on every run and in both passes below.
    const QStringList dumps = seeds.entryList({QStringLiteral("dump-*")}, QDir::Files, QDir::Name);
    // Without this a wrong or empty directory would pass, as neither loop would run.
    QVERIFY2(dumps.size() >= 3, qPrintable(seeds.path()));
    NetworkView view(QStringLiteral("orbisgate0"));
    int links = 0, addresses = 0, routes = 0;
    for (const QString &name : dumps) {
        QFile file(seeds.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const NetlinkParse parse = parseNetlinkDatagram(file.readAll());
        QVERIFY2(parse.error.isEmpty(), qPrintable(name + QStringLiteral(": ") + parse.error));
        for (const NetlinkMessage &message : parse.messages) {
            links += message.kind == NetlinkMessage::Kind::Link;
            addresses += message.kind == NetlinkMessage::Kind::Address;
            routes += message.kind == NetlinkMessage::Kind::Route;
            view.apply(message);
        }
    }
    // An error-free parse is not enough: a parser that took every message for kind Other would get
    // this far as well. These are lower limits, so richer dumps may take the place of these.
    QVERIFY(links >= 3 && addresses >= 2 && routes >= 1);
    // Read again, the same state is no change.
    for (const QString &name : dumps) {
        QFile file(seeds.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The loop runs over a member of a temporary, which keeps the whole parse result alive
        // until the loop ends. Fetching the list through a function call on the temporary would
        // not do so before C++23.
        for (const NetlinkMessage &message : parseNetlinkDatagram(file.readAll()).messages) {
            // Routes are left out, so the claim of no change on a second reading is made for the
            // other kinds of message.
            if (message.kind != NetlinkMessage::Kind::Route)
                QVERIFY(!view.apply(message));
        }
    }
}

// Runs without an application object, as nothing here needs an event loop. The .moc file has to be
// included below because the class with Q_OBJECT is defined in this .cpp file.
QTEST_APPLESS_MAIN(TestNetworkChanges)
#include "tst_networkChanges.moc"
