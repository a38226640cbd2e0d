#pragma once

#include "eventMessage.h"

#include <QString>

// A proxy on the way to the server asks for a user name and password while the tunnel comes up
// (or comes back): which proxy, as the profile names it, and whether it refused the pair given
// before in this attempt.
struct HostProxyQuestion {
    enum class Kind { Http, Socks };
    // The longest host taken, in UTF-16 units (a DNS name has at most 253 characters); a longer one
    // is refused rather than cut.
    static constexpr qsizetype kMaxServerLength = 255;

    Kind kind = Kind::Http;
    QString server;
    quint16 port = 0;
    bool retry = false;

    // From a "proxyCredentials" event. Throws EventFormatError unless "proxy" is exactly "http" or
    // "socks", "server" is a non-empty text of at most kMaxServerLength with no control or format
    // character, "port" is a decimal number from 1 to 65535 without a sign or leading zero, and
    // "retry" is exactly "true" or "false".
    static HostProxyQuestion fromEvent(const EventMessage &event);

    // The kind as the wire names it ("http", "socks").
    QLatin1StringView kindName() const;
    // The kind as a user reads it ("HTTP", "SOCKS").
    QLatin1StringView kindLabel() const;
    // host:port, an IPv6 address in brackets.
    QString address() const;

    friend bool operator==(const HostProxyQuestion &, const HostProxyQuestion &) = default;
};
