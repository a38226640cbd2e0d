/*
 * Tests the arguments of single OpenVPN directives and returns the problem as a short text, or an
 * empty string when they pass. The functions keep nothing between calls except constant lists and
 * compiled patterns, and most rest on two building blocks: isNumber for digits and oneOf for a
 * closed list of words. Counting arguments is left to the caller: several functions read the first
 * argument without a test, so they must not be called with an empty list.
 */
#include "openvpnArgumentChecks.h"

#include <QHostAddress>
#include <QRegularExpression>

// One to ten ASCII digits, with no sign or decimal point. The text is never converted, so
// 9999999999 passes although it does not fit 32 bits.
bool isNumber(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,10}$"));
    return number.match(text).hasMatch();
}

// Stops at the first argument that is not a number and names it. An empty list passes.
QString allNumbers(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        if (!isNumber(argument))
            return QStringLiteral("\"%1\" is not a number").arg(argument);
    }
    return {};
}

ArgumentCheck oneOf(const QStringList &allowed) {
    // The list is captured by value, because the returned check outlives the call that built it.
    // The comparison is case-sensitive, so "UDP" does not match "udp".
    return [allowed](const QStringList &arguments) -> QString {
        for (const QString &argument : arguments) {
            if (!allowed.contains(argument))
                return QStringLiteral("\"%1\" is not one of %2")
                    .arg(argument, allowed.join(QStringLiteral(", ")));
        }
        return {};
    };
}

ArgumentCheck firstOneOf(const QStringList &allowed) {
    return [check = oneOf(allowed)](const QStringList &arguments) {
        // The empty case must come first, since constFirst() needs an element.
        return arguments.isEmpty() ? QString() : check({arguments.constFirst()});
    };
}

const QStringList &transportProtocols() {
    static const QStringList protocols{"udp",  "udp4",       "udp6",        "tcp",        "tcp4",
                                       "tcp6", "tcp-client", "tcp4-client", "tcp6-client"};
    return protocols;
}

const QStringList &redirectFlags() {
    static const QStringList flags{"local",       "autolocal", "def1",  "bypass-dhcp", "bypass-dns",
                                   "block-local", "ipv4",      "!ipv4", "ipv6"};
    return flags;
}

// The arguments are host, port and protocol. The host is not looked at; the port is tested for its
// form, not its range.
QString checkRemote(const QStringList &arguments) {
    if (arguments.size() >= 2 && !isNumber(arguments.at(1)))
        return QStringLiteral("\"%1\" is not a port").arg(arguments.at(1));
    return arguments.size() == 3 ? oneOf(transportProtocols())({arguments.at(2)}) : QString();
}

QString checkResolvRetry(const QStringList &arguments) {
    // "infinite" is the one word accepted in place of a number.
    return arguments.constFirst() == QLatin1String("infinite") ? QString() : allNumbers(arguments);
}

QString checkTlsVersion(const QStringList &arguments) {
    static const QStringList allowed{QStringLiteral("1.2"), QStringLiteral("1.3")};
    if (!allowed.contains(arguments.constFirst()))
        return QStringLiteral("TLS version \"%1\" is below 1.2 or unknown").arg(arguments.constFirst());
    // The minimum may stand alone or be followed by or-highest.
    if (arguments.size() == 2 && arguments.at(1) != QLatin1String("or-highest"))
        return QStringLiteral("\"%1\" is not or-highest").arg(arguments.at(1));
    return {};
}

QString checkFingerprint(const QStringList &arguments) {
    // One hex pair and 15 to 63 more make 16 to 64 bytes. A SHA-256 fingerprint has 32 bytes, so
    // its first pair is followed by 31.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){15,63}$"));
    if (!hex.match(arguments.constFirst()).hasMatch())
        return QStringLiteral(
            "a fingerprint argument must be colon-separated hex (a file name is not allowed)");
    return {};
}

QString checkEcdhCurve(const QStringList &arguments) {
    // OpenSSL separates the entries of a curve list with colons, so a colon means more than one
    // curve.
    return arguments.constFirst().contains(u':') ? QStringLiteral("ecdh-curve takes one curve") : QString();
}

QString checkMssfix(const QStringList &arguments) {
    // mssfix may stand without arguments, so the number is tested only when there is one.
    if (!arguments.isEmpty() && !isNumber(arguments.constFirst()))
        return QStringLiteral("\"%1\" is not a number").arg(arguments.constFirst());
    return arguments.size() == 2 ? oneOf({"mtu", "fixed"})({arguments.at(1)}) : QString();
}

QString checkFragment(const QStringList &arguments) {
    if (!isNumber(arguments.constFirst()))
        return QStringLiteral("\"%1\" is not a number").arg(arguments.constFirst());
    return arguments.size() == 2 ? oneOf({"mtu"})({arguments.at(1)}) : QString();
}

// replay-window n [t]: a window of packets and a time in seconds.
QString checkReplayWindow(const QStringList &arguments) {
    return allNumbers(arguments);
}

// route-gateway dhcp, or an IPv4 address.
QString checkRouteGateway(const QStringList &arguments) {
    const QString &gateway = arguments.constFirst();
    if (gateway == QLatin1String("dhcp"))
        return {};
    // QHostAddress parses literal addresses and looks nothing up, so a host name leaves it null
    // and is turned away below.
    const QHostAddress address(gateway);
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("\"%1\" is neither dhcp nor an IPv4 address").arg(gateway);
    return {};
}

// compat-mode 2.5.0: the version openvpn should behave like. Below 2.4.0 openvpn falls back to
// BF-CBC and, below 2.3.7, to TLS 1.0: under the crypto floor.
QString checkCompatMode(const QStringList &arguments) {
    static const QRegularExpression version(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.[0-9]{1,2}$"));
    const QRegularExpressionMatch match = version.match(arguments.constFirst());
    if (!match.hasMatch())
        return QStringLiteral("\"%1\" is not a version like 2.5.0").arg(arguments.constFirst());
    // Major and minor make one comparable number: 2.4.0 gives 204 and passes, 2.3.18 gives 203 and
    // is refused. The pattern allows two digits at most, so the minor part stays below 100 and
    // cannot spill into the major.
    if (match.captured(1).toInt() * 100 + match.captured(2).toInt() < 204)
        return QStringLiteral("behaving like OpenVPN before 2.4 brings back BF-CBC and TLS 1.0, which "
                              "would weaken the tunnel; ask your company's help desk for a profile "
                              "without it");
    return {};
}

QString checkIpv6Gateway(const QStringList &arguments) {
    const QHostAddress address(arguments.constFirst());
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv6Protocol)
        return QStringLiteral("\"%1\" is not an IPv6 address").arg(arguments.constFirst());
    return {};
}
