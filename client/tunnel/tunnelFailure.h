#pragma once
#include "linkFailure.h"

#include <QString>

// Why a connect failed, or why a tunnel the user did not take down went down. Each has a text in
// the translation table; the host's own reason, where it gives one, goes to the log beside it.
enum class TunnelFailure {
    HostAbsent,         // no VPN host to ask
    NoAccess,           // the host refuses this user: not in the VPN service's group
    HostUntrusted,      // the host socket is served by neither root nor this user
    HostBusy,           // the host is still busy with this user's earlier tunnel
    OwnedByAnotherUser, // another user's tunnel is up on this machine
    ProfileRefused,     // the host refused the server's profile
    CredentialsRefused, // the host refused the user name or password before trying them
    AuthFailed,         // the server refused the user name or password
    ServerUnreachable,  // the server could not be reached
    ServerNotTrusted,   // the server's certificate was refused: the server is not the one it claims
    TimedOut,           // the server did not answer in time
    Dropped,            // a connected tunnel went down
    Failed,             // anything else: the host gave no reason we know
};

// The untranslated (Chinese) text of the reason: the key into the translation table.
QString failureText(TunnelFailure failure);
// What a failed link means for the user: no host, no access, or a host not to be trusted.
TunnelFailure failureFromLinkCause(LinkCause cause);
// The reason a failure event's code names; Failed for a code this client does not know.
TunnelFailure failureFromEventCode(const QString &code);
// The reason an error reply's code names; Failed for a code this client does not know.
TunnelFailure failureFromReplyCode(const QString &code);
