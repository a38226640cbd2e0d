#pragma once

#include <QString>

#include <stdexcept>

// Why the link to the VPN host could not carry a call, or why there is no host to ask. The cause
// travels up to what the user is told: a missing service, a refused user and a socket served by
// someone else each need a different step from them.
enum class LinkCause {
    NoHost,        // no socket, or nothing listens on it
    AccessRefused, // the socket or the host refuses this user (not in the VPN service's group)
    UntrustedPeer, // the socket is served by neither root nor this user: nothing is sent to it
    Closed,        // the host went away, or closed the connection
    NoReply,       // the host did not answer in time
    BadReply,      // the host's reply is not a reply envelope
    NotSent,       // the call could not be encoded, or the link was destroyed first
};

// The English word for a cause, for log lines.
QString linkCauseName(LinkCause cause);

class HostLinkError : public std::runtime_error {
public:
    HostLinkError(LinkCause cause, const QString &why);
    LinkCause cause() const { return m_cause; }

private:
    LinkCause m_cause;
};
