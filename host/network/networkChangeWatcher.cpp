/*
 * Listens to the kernel's rtnetlink broadcasts and reports the changes that matter to the host.
 * Datagrams are drained from a non-blocking socket when the event loop sees it readable, parsed,
 * and applied one message at a time to a view of the network, which decides whether a message
 * counts as a change. The view is first filled by a dump of the links and then one of the
 * addresses; those replies come through the same socket and update the view without being
 * reported.
 */
#include "networkChangeWatcher.h"

#include "networkLogging.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The dumps that fill the view at the start, one after the other (the kernel runs one dump
// per socket at a time).
constexpr quint32 kLinkDump = 1;
constexpr quint32 kAddressDump = 2;

} // namespace

NetworkChangeWatcher::NetworkChangeWatcher(const QString &tunnelDevice, QObject *parent)
    : QObject(parent), m_view(tunnelDevice) {}

NetworkChangeWatcher::~NetworkChangeWatcher() {
    // The notifier goes first, so that it does not outlive the descriptor it watches.
    m_notifier.reset();
    if (m_socket >= 0)
        ::close(m_socket);
}

// The socket joins the broadcast groups before it asks for the first dump, so a change made while
// the dump runs is still received. On failure an opened socket stays in m_socket until the
// destructor closes it.
bool NetworkChangeWatcher::start(QString *error) {
    m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups =
        RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    socklen_t length = sizeof(address);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        !requestDump(RTM_GETLINK, kLinkDump)) {
        *error = QStringLiteral("cannot watch the network (rtnetlink): %1")
                     .arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // The port ID was left zero for bind, so the kernel chose it and getsockname read it back.
    // Setting it after the request is early enough, since replies are read only through the
    // notifier created next.
    m_portId = address.nl_pid;
    m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &NetworkChangeWatcher::readDatagrams);
    return true;
}

// True means only that the request was sent whole; the answer arrives later in readDatagrams.
bool NetworkChangeWatcher::requestDump(quint16 type, quint32 sequence) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.body.rtgen_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(m_socket, &request, sizeof(request), 0, reinterpret_cast<sockaddr *>(&kernel),
                    sizeof(kernel)) == ssize_t(sizeof(request));
}

void NetworkChangeWatcher::readDatagrams() {
    for (;;) {
        sockaddr_nl sender{};
        iovec vector{m_buffer.data(), size_t(m_buffer.size())};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof(sender);
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(m_socket, &header, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped messages because the socket's buffer was full. The view may now
            // be out of date, so the loss itself is reported, and reading goes on with what is
            // still queued.
            if (errno == ENOBUFS) {
                emit changed({NetworkChange::Kind::Lost, QStringLiteral("network messages were lost")});
                continue;
            }
            if (errno != EAGAIN)
                qCWarning(lcNetwork, "network watch: %s", strerror(errno));
            return;
        }
        // Only the kernel speaks for the network.
        if (sender.nl_pid != 0 || (header.msg_flags & MSG_TRUNC))
            continue;
        const NetlinkParse parse = parseNetlinkDatagram(QByteArrayView(m_buffer.constData(), received));
        if (!parse.error.isEmpty())
            qCWarning(lcNetwork, "network watch: an unreadable rtnetlink datagram: %s",
                      qPrintable(parse.error));
        for (const NetlinkMessage &message : parse.messages)
            handle(message);
    }
}

void NetworkChangeWatcher::handle(const NetlinkMessage &message) {
    // Both parts are needed: a notification can carry the sequence number and port ID of another
    // program's request, and that sequence may also be 1 or 2.
    const bool dumped =
        message.portId == m_portId && (message.sequence == kLinkDump || message.sequence == kAddressDump);
    // The end of the link dump is what starts the address dump.
    if (dumped && message.kind == NetlinkMessage::Kind::Done && message.sequence == kLinkDump &&
        !requestDump(RTM_GETADDR, kAddressDump))
        qCWarning(lcNetwork, "network watch: cannot ask for the current addresses");
    const std::optional<NetworkChange> change = m_view.apply(message);
    if (change && !dumped)
        emit changed(*change);
}
