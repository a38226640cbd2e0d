/*
 * Asks the kernel who holds the other end of a connected local socket, then decides from the
 * answer whether to go on with that peer. Linux also yields the process id and the supplementary
 * groups, while Apple systems yield only user and group. The two rules are pure functions of the
 * credentials read before.
 */
#include "peerCredentials.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/ucred.h>
#endif

namespace channel {

#if defined(__linux__)

namespace {

// SO_PEERGROUPS (Linux 4.13) reports the peer's supplementary groups as they were at connect time.
QList<gid_t> readPeerGroups(int socketDescriptor) {
#ifdef SO_PEERGROUPS
    QList<gid_t> groups(64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t size = socklen_t(groups.size() * sizeof(gid_t));
        if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            return groups;
        }
        // ERANGE means the buffer was too small and that size now holds the bytes needed, so one
        // retry with that room follows. The cap of 65536 groups bounds the allocation.
        if (errno != ERANGE || size / sizeof(gid_t) > 65536)
            break;
        groups.resize(size / sizeof(gid_t));
    }
#else
    Q_UNUSED(socketDescriptor);
#endif
    // A failed read looks like a peer without supplementary groups, so hostAdmits() can then match
    // only the primary group.
    return {};
}

} // namespace

std::optional<PeerCredentials> readPeerCredentials(int socketDescriptor) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials))
        return std::nullopt;
    return PeerCredentials{credentials.uid, credentials.gid, credentials.pid,
                           readPeerGroups(socketDescriptor)};
}

#elif defined(__APPLE__)

std::optional<PeerCredentials> readPeerCredentials(int socketDescriptor) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (getpeereid(socketDescriptor, &uid, &gid) != 0)
        return std::nullopt;
    return PeerCredentials{uid, gid, 0, {}};
}

#else
#error "no way to read the peer credentials of a local socket on this platform"
#endif

bool hostAdmits(const PeerCredentials &peer, uid_t hostUid, std::optional<gid_t> allowedGroup) {
    if (peer.uid == 0 || peer.uid == hostUid)
        return true;
    if (!allowedGroup)
        return false;
    // With allowed group 27, a peer with gid 100 and groups {100, 27} gets in through the second
    // test.
    return peer.gid == *allowedGroup || peer.groups.contains(*allowedGroup);
}

bool clientTrusts(const PeerCredentials &peer, uid_t clientUid) {
    return peer.uid == 0 || peer.uid == clientUid;
}

} // namespace channel
