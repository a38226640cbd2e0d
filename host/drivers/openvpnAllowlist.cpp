/*
 * Decides for one profile directive, already split into words, whether it is kept, dropped or
 * refused. judgeDirective asks the proxy and tolerated judges first, then needsAnotherProfile for
 * refusals with a more helpful reason, then handles dev, and last looks the name up in the table
 * from rules(). A name without a row is refused, so a new directive stays out until someone adds
 * one. A row limits the argument count, may check the arguments, and may have a crypto floor
 * rewrite the first one. The verdict of a kept directive carries the words to use, which can
 * differ from the words given.
 */
#include "openvpnAllowlist.h"

#include "openvpnCryptoFloor.h"
#include "openvpnInlineBlock.h"
#include "openvpnProxyOptions.h"
#include "openvpnTolerated.h"

#include <QHash>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace {

// A higher level is lowered to this one instead of being refused: verb 9 is kept as verb 4.
constexpr int kMaxVerb = 4;

using Check = std::function<QString(const QStringList &arguments)>; // empty: fine
using Floor = FloorVerdict (*)(const QString &argument);

// judgeDirective applies the members in order: the count, then check, then floor. A check that
// reads the first argument without testing for it relies on minArguments being at least 1, and so
// does a floor.
struct Rule {
    int minArguments = 0;
    int maxArguments = 0;
    Check check;
    Floor floor = nullptr; // checks the first argument and gives its canonical spelling
};

// Takes one to ten plain digits, so a sign, a blank or an empty string fails. The size of the
// value is not limited beyond that: 9999999999 passes though it does not fit an int.
bool isNumber(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,10}$"));
    return number.match(text).hasMatch();
}

QString allNumbers(const QStringList &arguments) {
    // An empty list passes, which lets explicit-exit-notify stand without a number.
    for (const QString &argument : arguments) {
        if (!isNumber(argument))
            return QStringLiteral("\"%1\" is not a number").arg(argument);
    }
    return {};
}

Check oneOf(const QStringList &allowed) {
    // The list is captured by value because the lambda outlives this call inside the rule table.
    // Each argument is held against the same list, case-sensitively, so a caller whose arguments
    // differ in meaning must pass just the one to compare.
    return [allowed](const QStringList &arguments) -> QString {
        for (const QString &argument : arguments) {
            if (!allowed.contains(argument))
                return QStringLiteral("\"%1\" is not one of %2")
                    .arg(argument, allowed.join(QStringLiteral(", ")));
        }
        return {};
    };
}

// Serves both tls-version-min and tls-version-max. The second word can only reach it from
// tls-version-min, whose row allows two arguments: "1.2 or-highest" passes, "1.1" does not.
QString tlsVersionFloor(const QStringList &arguments) {
    static const QStringList allowed{QStringLiteral("1.2"), QStringLiteral("1.3")};
    if (!allowed.contains(arguments.constFirst()))
        return QStringLiteral("TLS version \"%1\" is below 1.2 or unknown").arg(arguments.constFirst());
    if (arguments.size() == 2 && arguments.at(1) != QLatin1String("or-highest"))
        return QStringLiteral("\"%1\" is not or-highest").arg(arguments.at(1));
    return {};
}

QString hexFingerprint(const QStringList &arguments) {
    // One pair plus 15 to 63 more makes 16 to 64 bytes. A SHA-256 fingerprint has 32 bytes, so 31
    // repeats. A file name such as ca.pem does not match.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){15,63}$"));
    if (!hex.match(arguments.constFirst()).hasMatch())
        return QStringLiteral(
            "a fingerprint argument must be colon-separated hex (a file name is not allowed)");
    return {};
}

// The table is built on the first call and shared after that. It is returned by reference, so
// iterators from separate calls belong to the same hash and can be compared.
const QHash<QString, Rule> &rules() {
    // An empty function, which judgeDirective tests for and skips.
    static const Check none;
    static const Check numbers = allNumbers;
    static const Check protocols =
        oneOf({"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client", "tcp4-client", "tcp6-client"});
    static const QHash<QString, Rule> table{
        // connection
        {"client", {0, 0, none}},
        {"tls-client", {0, 0, none}},
        {"pull", {0, 0, none}},
        {"dev-type", {1, 1, oneOf({"tun"})}},
        {"proto", {1, 1, protocols}},
        {"remote",
         {1, 3,
          [](const QStringList &a) -> QString {
              // The host name is not checked here. "vpn.example 1194 udp" passes, while
              // "vpn.example udp" is refused because the second word must be the port.
              if (a.size() >= 2 && !isNumber(a.at(1)))
                  return QStringLiteral("\"%1\" is not a port").arg(a.at(1));
              // Only the protocol goes to oneOf, which would otherwise hold the host and port
              // against the list too.
              return a.size() == 3 ? oneOf({"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6", "tcp-client",
                                            "tcp4-client", "tcp6-client"})({a.at(2)})
                                   : QString();
          }}},
        {"port", {1, 1, numbers}},
        {"rport", {1, 1, numbers}},
        {"remote-random", {0, 0, none}},
        {"remote-random-hostname", {0, 0, none}},
        {"resolv-retry",
         {1, 1,
          [](const QStringList &a) {
              return a.constFirst() == QLatin1String("infinite") ? QString() : allNumbers(a);
          }}},
        {"nobind", {0, 0, none}},
        {"float", {0, 0, none}},
        {"connect-retry", {1, 2, numbers}},
        {"connect-retry-max", {1, 1, numbers}},
        {"connect-timeout", {1, 1, numbers}},
        {"server-poll-timeout", {1, 1, numbers}},
        {"explicit-exit-notify", {0, 1, numbers}},
        // timers
        {"keepalive", {2, 2, numbers}},
        {"ping", {1, 1, numbers}},
        {"ping-restart", {1, 1, numbers}},
        {"ping-exit", {1, 1, numbers}},
        {"inactive", {1, 2, numbers}},
        {"hand-window", {1, 1, numbers}},
        {"tran-window", {1, 1, numbers}},
        {"reneg-sec", {1, 2, numbers}},
        {"reneg-bytes", {1, 1, numbers}},
        {"reneg-pkts", {1, 1, numbers}},
        {"tls-timeout", {1, 1, numbers}},
        {"persist-key", {0, 0, none}},
        {"persist-tun", {0, 0, none}},
        // trust and crypto
        {"key-direction", {1, 1, oneOf({"0", "1"})}},
        {"remote-cert-tls", {1, 1, oneOf({"server"})}},
        {"remote-cert-ku", {1, 8, none}},
        {"remote-cert-eku", {1, 1, none}},
        {"verify-x509-name", {1, 2, none}},
        {"peer-fingerprint", {1, 1, hexFingerprint}},
        {"verify-hash", {1, 2, hexFingerprint}},
        {"data-ciphers", {1, 1, none, checkDataCiphers}},
        {"data-ciphers-fallback", {1, 1, none, checkDataCiphers}},
        {"cipher", {1, 1, none, checkDataCiphers}},
        {"auth", {1, 1, none, checkDigest}},
        {"tls-version-min", {1, 2, tlsVersionFloor}},
        {"tls-version-max", {1, 1, tlsVersionFloor}},
        {"tls-cipher", {1, 1, none, checkTlsCiphers}},
        {"tls-ciphersuites", {1, 1, none, checkTlsCiphersuites}},
        {"tls-groups", {1, 1, none, checkTlsGroups}},
        {"ecdh-curve",
         {1, 1,
          [](const QStringList &a) {
              // The floor is shared with tls-groups, which takes a colon-separated list, so a list
              // has to be stopped here before the floor runs.
              return a.constFirst().contains(u':') ? QStringLiteral("ecdh-curve takes one curve") : QString();
          },
          checkTlsGroups}},
        {"tls-cert-profile", {1, 1, oneOf({"preferred", "suiteb"})}},
        // MTU and buffers
        {"tun-mtu", {1, 1, numbers}},
        {"mssfix",
         {0, 2,
          [](const QStringList &a) -> QString {
              // The bare form passes, and so does "1400 mtu". "mssfix mtu" is refused, since a
              // mode needs a number before it.
              if (!a.isEmpty() && !isNumber(a.constFirst()))
                  return QStringLiteral("\"%1\" is not a number").arg(a.constFirst());
              return a.size() == 2 ? oneOf({"mtu", "fixed"})({a.at(1)}) : QString();
          }}},
        {"fragment",
         {1, 2,
          [](const QStringList &a) -> QString {
              // Unlike mssfix, the row demands at least one argument, so constFirst() needs no
              // test for an empty list.
              if (!isNumber(a.constFirst()))
                  return QStringLiteral("\"%1\" is not a number").arg(a.constFirst());
              return a.size() == 2 ? oneOf({"mtu"})({a.at(1)}) : QString();
          }}},
        {"mtu-disc", {1, 1, oneOf({"no", "maybe", "yes"})}},
        {"sndbuf", {1, 1, numbers}},
        {"rcvbuf", {1, 1, numbers}},
        {"txqueuelen", {1, 1, numbers}},
        {"fast-io", {0, 0, none}},
        // auth: the bare form only, so the password comes over the management socket
        {"auth-user-pass", {0, 0, none}},
        {"static-challenge", {2, 2, none}},
        // routing and DNS
        {"route", {1, 4, none}},
        {"route-ipv6", {1, 3, none}},
        {"redirect-gateway",
         {0, 6,
          oneOf({"local", "autolocal", "def1", "bypass-dhcp", "bypass-dns", "block-local", "ipv4", "!ipv4",
                 "ipv6"})}},
        {"route-metric", {1, 1, numbers}},
        {"route-delay", {0, 2, numbers}},
        {"route-nopull", {0, 0, none}},
        {"pull-filter",
         {2, 2,
          [](const QStringList &a) {
              // Only the action is compared; the second argument is the text to match against
              // pushed options and can be anything.
              return oneOf({"accept", "ignore", "reject"})({a.constFirst()});
          }}},
        {"block-ipv6", {0, 0, none}},
        {"dhcp-option", {1, 2, none}},
        {"dns", {2, 8, none}},
        // compression: harmless while the host forces allow-compression no
        {"allow-compression", {1, 1, oneOf({"no"})}},
        // logging
        {"verb", {1, 1, numbers}},
        {"mute", {1, 1, numbers}},
        {"mute-replay-warnings", {0, 0, none}},
    };
    return table;
}

// What a profile needs that cannot work here, said so that a user can pass it on to the help desk.
std::optional<DirectiveVerdict> needsAnotherProfile(const QString &name, const QStringList &arguments) {
    static const QString ask = QStringLiteral("; ask your company's help desk for a profile without it");
    // The two excepted names have rows of their own in the table, where hexFingerprint judges a
    // fingerprint given directly as the argument.
    if (isAllowedInlineBlock(name) && name != QLatin1String("peer-fingerprint") &&
        name != QLatin1String("verify-hash"))
        return refuseDirective(
            name, QStringLiteral("it refers to a separate file; this app needs a single-file profile "
                                 "with the file's content inside it (<%1> ... </%1>)")
                          .arg(name) +
                      QStringLiteral("; ask your company's help desk for one"));
    // The bare form goes on to its row in the table. With an argument that row would refuse as
    // well, but only with a message about the argument count.
    if (name == QLatin1String("auth-user-pass") && !arguments.isEmpty())
        return refuseDirective(
            name, QStringLiteral("it reads the user name and password from a file, while this app asks "
                                 "for them itself") +
                      ask);
    if (name.startsWith(QLatin1String("pkcs11-")) || name == QLatin1String("cryptoapicert"))
        return refuseDirective(
            name, QStringLiteral("it needs a smart card or a system certificate store, which this app "
                                 "does not use") +
                      ask);
    if (name == QLatin1String("secret"))
        return refuseDirective(name, QStringLiteral("static-key mode is not supported") + ask);
    if (name == QLatin1String("askpass"))
        return refuseDirective(name, QStringLiteral("it reads a key's passphrase from a file") + ask);
    // No special reason applies, which is not yet an approval: the caller still goes on to dev and
    // the table.
    return std::nullopt;
}

} // namespace

DirectiveVerdict refuseDirective(const QString &name, const QString &why) {
    // The two-value form of arg() fills both places in one pass, so a %1 or %2 inside the
    // profile's own text is not expanded again.
    return {DirectiveVerdict::Action::Refuse,
            {},
            QStringLiteral("the profile's \"%1\" is not allowed: %2").arg(name, why),
            {}};
}

// The words must not be empty, as the first is the directive's name and is read without a test.
DirectiveVerdict judgeDirective(const QStringList &words) {
    // An answer from this judge or the tolerated one is final, so a row in the table has no effect
    // on a directive that either of them handles.
    if (std::optional<DirectiveVerdict> proxy = judgeProxyDirective(words))
        return *proxy;
    const QString &name = words.constFirst();
    const QStringList arguments = words.mid(1);
    if (std::optional<DirectiveVerdict> tolerated = judgeToleratedDirective(words))
        return *tolerated;
    if (std::optional<DirectiveVerdict> refused = needsAnotherProfile(name, arguments))
        return *refused;

    // The host chooses the device itself; a profile may only ask for a tun.
    if (name == QLatin1String("dev")) {
        // "dev tun0" passes and is then dropped, so the number has no effect; "dev tap" is
        // refused.
        if (arguments.size() != 1 || !arguments.constFirst().startsWith(QLatin1String("tun")))
            return refuseDirective(name, QStringLiteral("only a tun device is allowed"));
        return {DirectiveVerdict::Action::Drop, {}, {}, {}};
    }
    const auto rule = rules().constFind(name);
    if (rule == rules().constEnd())
        return refuseDirective(name, QStringLiteral("not on the host's allowlist"));
    // Has to come before the checks and floors, because many of them call constFirst(), which is
    // not valid on an empty list.
    if (arguments.size() < rule->minArguments || arguments.size() > rule->maxArguments) {
        return refuseDirective(name, QStringLiteral("it takes %1 to %2 arguments, not %3")
                                         .arg(rule->minArguments)
                                         .arg(rule->maxArguments)
                                         .arg(arguments.size()));
    }
    // Calling an empty std::function throws, so rows made with none are passed over.
    if (rule->check) {
        const QString problem = rule->check(arguments);
        if (!problem.isEmpty())
            return refuseDirective(name, problem);
    }
    QStringList kept = words;
    if (rule->floor) {
        const FloorVerdict floor = rule->floor(arguments.constFirst());
        if (!floor.problem.isEmpty())
            return refuseDirective(name, floor.problem);
        // The canonical spelling replaces the profile's own. Index 1 exists because each row with
        // a floor takes exactly one argument. kept is a copy, so words and the name reference into
        // it stay unchanged.
        kept[1] = floor.value;
    }
    if (name == QLatin1String("verb") && arguments.constFirst().toInt() > kMaxVerb)
        kept = QStringList{name, QString::number(kMaxVerb)};
    return {DirectiveVerdict::Action::Keep, kept, {}, {}};
}
