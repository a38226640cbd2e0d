/*
 * Turns a proxy credentials event into a checked question, and words that question for the wire
 * and the user. fromEvent() takes the fields in the order proxy, server, port, retry and throws at
 * the first bad one, so a caller gets a complete question or none. The naming methods and
 * address() rely on those checks and repeat none of them.
 */
#include "hostProxyQuestion.h"

#include "channelNames.h"
#include "controlText.h"

#include <algorithm>

namespace names = channel::names;

namespace {
quint16 portFrom(const QString &text) {
    // Five digits at most, so toUInt() cannot overflow; the explicit range also shuts out signs,
    // spaces and the digits of other scripts.
    const bool digitsOnly =
        !text.isEmpty() && text.size() <= 5 &&
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const uint port = digitsOnly ? text.toUInt() : 0;
    // An empty text has already given 0, so front() is not reached for it. "70000" fails on the
    // range, "0080" only on its leading zero.
    if (port == 0 || port > 65535 || text.front() == u'0')
        throw EventFormatError("proxy \"port\" is not a port number");
    return static_cast<quint16>(port);
}
} // namespace

HostProxyQuestion HostProxyQuestion::fromEvent(const EventMessage &event) {
    HostProxyQuestion question;
    if (event.proxy == names::kProxyHttp)
        question.kind = Kind::Http;
    else if (event.proxy == names::kProxySocks)
        question.kind = Kind::Socks;
    else
        throw EventFormatError("proxy credentials \"proxy\" is neither \"http\" nor \"socks\"");

    if (!event.server || event.server->isEmpty())
        throw EventFormatError("proxy credentials event has no \"server\"");
    if (event.server->size() > kMaxServerLength)
        throw EventFormatError("proxy \"server\" is longer than " + std::to_string(kMaxServerLength));
    if (holdsControl(*event.server, true))
        throw EventFormatError("proxy \"server\" holds a control character");
    question.server = *event.server;

    // A missing port becomes an empty text, which portFrom() refuses.
    question.port = portFrom(event.port.value_or(QString()));

    if (event.retry == names::kTrue)
        question.retry = true;
    else if (event.retry != names::kFalse)
        throw EventFormatError("proxy credentials \"retry\" is neither \"true\" nor \"false\"");
    return question;
}

QLatin1StringView HostProxyQuestion::kindName() const {
    return kind == Kind::Socks ? names::kProxySocks : names::kProxyHttp;
}

QLatin1StringView HostProxyQuestion::kindLabel() const {
    return kind == Kind::Socks ? QLatin1StringView("SOCKS") : QLatin1StringView("HTTP");
}

QString HostProxyQuestion::address() const {
    // Brackets keep the colons of an IPv6 address apart from the port's: "::1" and 1080 give
    // "[::1]:1080".
    const QString host = server.contains(u':') ? u'[' + server + u']' : server;
    return host + u':' + QString::number(port);
}
