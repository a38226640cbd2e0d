#pragma once

// Who is at the other end of a connected local socket, and the two admission rules.

#include <QList>

#include <optional>
#include <sys/types.h>

namespace channel {

struct PeerCredentials {
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;       // 0 where the platform does not say
    QList<gid_t> groups; // supplementary groups where the platform says them
};

// The credentials the kernel recorded for the peer of a connected socket.
std::optional<PeerCredentials> readPeerCredentials(int socketDescriptor);

// The host admits root, its own user and the members of the allowed group.
bool hostAdmits(const PeerCredentials &peer, uid_t hostUid, std::optional<gid_t> allowedGroup);

// The client talks only to a host running as root or as the client's own user.
bool clientTrusts(const PeerCredentials &peer, uid_t clientUid);

} // namespace channel
