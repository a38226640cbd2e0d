// The verdict on every client-side option of openvpn 2.6, in one table. An option the table
// does not hold is one openvpn 2.6 does not know; the completeness test holds the table against
// the installed openvpn's own list, so that a newer openvpn leaves nothing to chance.

#include "openvpnArgumentChecks.h"
#include "openvpnArgumentVerdicts.h"
#include "openvpnCryptoFloor.h"
#include "openvpnDirectiveVerdict.h"
#include "openvpnInlineBlock.h"
#include "openvpnProxyOptions.h"
#include "openvpnRefusalReasons.h"

#include <QHash>

namespace {

// The upper limit judgeVerb puts on "verb": a higher level in a profile is lowered to this one,
// not refused.
constexpr int kMaxVerb = 4;
// The default upper bound for rows that set no limit of their own. It is a real bound, not a
// marker: judgeByRule compares against it, so a kept or dropped option with this default is
// refused at 17 arguments, and the message then says "to 16".
constexpr int kAnyArguments = 16;

using Floor = FloorVerdict (*)(const QString &argument);
using Judge = DirectiveVerdict (*)(const QStringList &words);

// One row of the table. judgeDirective looks at kind first: Refuse uses only why, Judged uses only
// judge, and Keep and Drop go on to judgeByRule, which reads the counts, check and floor. The
// keep, drop, refuse and judged helpers below fill the fields by position, so a field that is
// added or moved has to be changed in all four.
struct Option {
    // Keep writes the line into the new config, Drop leaves it out with a note, Refuse rejects the
    // profile, and Judged hands the decision to a function.
    enum class Kind { Keep, Drop, Refuse, Judged };
    // A row built without a kind refuses, so a forgotten field cannot let an option through.
    Kind kind = Kind::Refuse;
    // Both bounds are inclusive and count the words after the option's name: "remote host 1194
    // udp" has three.
    int minArguments = 0;
    int maxArguments = kAnyArguments;
    ArgumentCheck check;   // empty: any arguments within the count
    // A floor is called with the first argument, so a row that has one needs minArguments of at
    // least 1. The rows with a floor all use keep(1, 1, ...).
    Floor floor = nullptr; // checks the first argument and gives its canonical spelling
    QString why;           // the note (Drop) or the reason (Refuse)
    // Called without a null test, so a Judged row must set it.
    Judge judge = nullptr; // decides the whole verdict (Judged)
};

// A row whose line is written back when its count, its check and its floor all pass. keep(0, 0)
// describes a bare flag: "nobind" passes, while "nobind yes" is refused because it takes 0 to 0
// arguments, not 1.
Option keep(int minArguments, int maxArguments, ArgumentCheck check = {}, Floor floor = nullptr) {
    return {Option::Kind::Keep, minArguments, maxArguments, std::move(check), floor, {}, nullptr};
}

// Here the reason comes first and the counts after it, unlike keep. The counts and the check still
// apply to a dropped option, so a malformed line is refused rather than quietly left out. With the
// defaults, 0 to 16 arguments are accepted.
Option drop(const QString &why, int minArguments = 0, int maxArguments = kAnyArguments,
            ArgumentCheck check = {}) {
    return {Option::Kind::Drop, minArguments, maxArguments, std::move(check), nullptr, why, nullptr};
}

// The counts are only filler here: judgeDirective answers a Refuse row before anything is counted,
// so the option is turned down with whatever arguments it has.
Option refuse(const QString &why) {
    return {Option::Kind::Refuse, 0, kAnyArguments, {}, nullptr, why, nullptr};
}

// The judge gets the line without any count or check done first, so it has to test the number of
// words itself before it reads one, as judgeVerb does.
Option judged(Judge judge) {
    return {Option::Kind::Judged, 0, kAnyArguments, {}, nullptr, {}, judge};
}

// Accepts exactly one number after the name. A level of 3 is kept as written, while "verb 9" is
// rewritten to "verb 4".
DirectiveVerdict judgeVerb(const QStringList &words) {
    // The size is tested first because words.at(1) may be read only when there is a second word.
    if (words.size() != 2 || !isNumber(words.at(1)))
        return refuseDirective(words.constFirst(), QStringLiteral("it takes one number"));
    // The verdict carries new words in place of the ones read. ProfileReader::readDirective writes
    // the words of the verdict, so the lowered number is what reaches the config.
    if (words.at(1).toInt() > kMaxVerb)
        return {DirectiveVerdict::Action::Keep, {words.constFirst(), QString::number(kMaxVerb)}, {}, {}};
    // The words go back unchanged, so the number keeps the spelling it had in the profile.
    return {DirectiveVerdict::Action::Keep, words, {}, {}};
}

// An ArgumentCheck: it returns the problem as text, and an empty string when the arguments pass.
// It reads the first argument without a size test, which holds because its row demands one
// argument and judgeByRule counts before it calls a check.
QString compressionOff(const QStringList &arguments) {
    // Only "no" passes. The comparison is exact, so "asym", "yes" and also "No" are refused.
    if (arguments.constFirst() != QLatin1String("no"))
        return QStringLiteral("this app switches compression off, which is what keeps the tunnel safe "
                              "from compression attacks; the server must work without it");
    return {};
}

// Options that only shape the connection, the crypto (above the floor), MTU, routes, DNS and
// what openvpn logs to the host: written back as read, after their checks.
void addKept(QHash<QString, Option> &table) {
    // Held once as an ArgumentCheck and copied into each row that names it.
    const ArgumentCheck numbers = allNumbers;
    // Each row gives the least and the most arguments, then the check, then the floor. "keepalive
    // 10" fails on keep(2, 2, numbers) before its number is looked at. Rows with neither check nor
    // floor, such as "route" or "static-challenge", are tested by count alone, and their arguments
    // go into the config as read, quoted where needed. The empty {} before a floor means there is
    // no check; "ecdh-curve" has both, and its check runs first.
    const QList<std::pair<QString, Option>> kept{
        // connection
        {"client", keep(0, 0)},
        {"tls-client", keep(0, 0)},
        {"pull", keep(0, 0)},
        {"proto", keep(1, 1, oneOf(transportProtocols()))},
        {"proto-force", keep(1, 1, oneOf({"udp", "tcp"}))},
        {"remote", keep(1, 3, checkRemote)},
        {"port", keep(1, 1, numbers)},
        {"rport", keep(1, 1, numbers)},
        {"remote-random", keep(0, 0)},
        {"remote-random-hostname", keep(0, 0)},
        {"resolv-retry", keep(1, 1, checkResolvRetry)},
        {"preresolve", keep(0, 0)},
        {"nobind", keep(0, 0)},
        {"float", keep(0, 0)},
        {"connect-retry", keep(1, 2, numbers)},
        {"connect-retry-max", keep(1, 1, numbers)},
        {"connect-timeout", keep(1, 1, numbers)},
        {"server-poll-timeout", keep(1, 1, numbers)},
        {"explicit-exit-notify", keep(0, 1, numbers)},
        {"session-timeout", keep(1, 1, numbers)},
        {"persist-local-ip", keep(0, 0)},
        {"persist-remote-ip", keep(0, 0)},
        {"tcp-nodelay", keep(0, 0)},
        {"socket-flags", keep(1, 1, oneOf({"TCP_NODELAY"}))},
        {"passtos", keep(0, 0)},
        {"disable-dco", keep(0, 0)},
        // timers
        {"keepalive", keep(2, 2, numbers)},
        {"ping", keep(1, 1, numbers)},
        {"ping-restart", keep(1, 1, numbers)},
        {"ping-exit", keep(1, 1, numbers)},
        {"ping-timer-rem", keep(0, 0)},
        {"disable-occ", keep(0, 0)},
        {"inactive", keep(1, 2, numbers)},
        {"hand-window", keep(1, 1, numbers)},
        {"tran-window", keep(1, 1, numbers)},
        {"reneg-sec", keep(1, 2, numbers)},
        {"reneg-bytes", keep(1, 1, numbers)},
        {"reneg-pkts", keep(1, 1, numbers)},
        {"tls-timeout", keep(1, 1, numbers)},
        {"tls-exit", keep(0, 0)},
        {"single-session", keep(0, 0)},
        {"persist-key", keep(0, 0)},
        // The host adds it after the config in any case; in a profile it says the same.
        {"persist-tun", keep(0, 0)},
        // trust and crypto
        {"key-direction", keep(1, 1, oneOf({"0", "1"}))},
        {"remote-cert-tls", keep(1, 1, oneOf({"server"}))},
        {"remote-cert-ku", keep(1, 8)},
        {"remote-cert-eku", keep(1, 1)},
        {"verify-x509-name", keep(1, 2)},
        {"peer-fingerprint", keep(1, 1, checkFingerprint)},
        {"verify-hash", keep(1, 2, checkFingerprint)},
        {"data-ciphers", keep(1, 1, {}, checkDataCiphers)},
        {"data-ciphers-fallback", keep(1, 1, {}, checkDataCiphers)},
        {"cipher", keep(1, 1, {}, checkDataCiphers)},
        {"auth", keep(1, 1, {}, checkDigest)},
        {"tls-version-min", keep(1, 2, checkTlsVersion)},
        {"tls-version-max", keep(1, 1, checkTlsVersion)},
        {"tls-cipher", keep(1, 1, {}, checkTlsCiphers)},
        {"tls-ciphersuites", keep(1, 1, {}, checkTlsCiphersuites)},
        {"tls-groups", keep(1, 1, {}, checkTlsGroups)},
        {"ecdh-curve", keep(1, 1, checkEcdhCurve, checkTlsGroups)},
        {"tls-cert-profile", keep(1, 1, oneOf({"preferred", "suiteb"}))},
        {"replay-window", keep(1, 2, checkReplayWindow)},
        {"mute-replay-warnings", keep(0, 0)},
        {"compat-mode", keep(1, 1, checkCompatMode)},
        // MTU and buffers
        {"tun-mtu", keep(1, 1, numbers)},
        {"tun-mtu-extra", keep(1, 1, numbers)},
        {"tun-mtu-max", keep(1, 1, numbers)},
        {"link-mtu", keep(1, 1, numbers)},
        {"max-packet-size", keep(1, 1, numbers)},
        {"mssfix", keep(0, 2, checkMssfix)},
        {"fragment", keep(1, 2, checkFragment)},
        {"mtu-disc", keep(1, 1, oneOf({"no", "maybe", "yes"}))},
        {"sndbuf", keep(1, 1, numbers)},
        {"rcvbuf", keep(1, 1, numbers)},
        {"txqueuelen", keep(1, 1, numbers)},
        {"fast-io", keep(0, 0)},
        {"shaper", keep(1, 1, numbers)},
        // auth: the password comes over the management socket
        {"static-challenge", keep(2, 2)},
        // routing and DNS
        {"route", keep(1, 4)},
        {"route-ipv6", keep(1, 3)},
        {"route-gateway", keep(1, 1, checkRouteGateway)},
        {"route-ipv6-gateway", keep(1, 1, checkIpv6Gateway)},
        {"redirect-gateway", keep(0, 6, oneOf(redirectFlags()))},
        {"redirect-private", keep(0, 6, oneOf(redirectFlags()))},
        {"route-metric", keep(1, 1, numbers)},
        {"route-delay", keep(0, 2, numbers)},
        {"route-nopull", keep(0, 0)},
        {"allow-pull-fqdn", keep(0, 0)},
        {"allow-recursive-routing", keep(0, 0)},
        {"pull-filter", keep(2, 2, firstOneOf({"accept", "ignore", "reject"}))},
        {"block-ipv6", keep(0, 0)},
        {"dhcp-option", keep(1, 2)},
        {"dns", keep(2, 8)},
        // compression: harmless while the host forces allow-compression no
        {"allow-compression", keep(1, 1, compressionOff)},
        // logging
        {"mute", keep(1, 1, numbers)},
    };
    // insert replaces a row that already has the same name, so a name listed twice would silently
    // take the later row. Keep each name in one list.
    for (const auto &[name, option] : kept)
        table.insert(name, option);
}

// Options whose verdict depends on their arguments.
void addJudged(QHash<QString, Option> &table) {
    // A judge receives the whole line with the option's name as the first word. That lets one
    // function serve several names, as judgeDevice does for "dev" and "dev-type", and tell them
    // apart.
    const QList<std::pair<QString, Judge>> judges{
        {"dev", judgeDevice},
        {"dev-type", judgeDevice},
        {"up", judgeScriptHook},
        {"down", judgeScriptHook},
        {"setenv", judgeSetenv},
        {"ncp-ciphers", judgeNcpCiphers},
        {"ns-cert-type", judgeNsCertType},
        {"comp-lzo", judgeCompression},
        {"compress", judgeCompression},
        {"auth-user-pass", judgeAuthUserPass},
        {"mode", judgeMode},
        {"verb", judgeVerb},
        {"udp-mtu", judgeUdpMtu},
    };
    // The bare function pointer is wrapped into a row here, so the list above holds just names and
    // functions.
    for (const auto &[name, judge] : judges)
        table.insert(name, judged(judge));
    // A file-type option is read only as its inline block.
    for (const char *name : {"ca", "cert", "key", "extra-certs", "pkcs12", "tls-auth", "tls-crypt",
                             "tls-crypt-v2", "crl-verify"})
        table.insert(QString::fromLatin1(name), judged(judgeFileOption));
}

// Options that change nothing the host controls, or that the host does itself: dropped with a
// note, never written.
void addDropped(QHash<QString, Option> &table) {
    // These reasons are shared by several rows. Each row keeps its own copy of the QString, so the
    // locals may go away when the function returns.
    const QString noScripts = QStringLiteral("the host runs no scripts from a profile");
    const QString noScriptReads = QStringLiteral("the host runs no scripts that would read it");
    const QString ownLog = QStringLiteral("the host keeps openvpn's log and status itself");
    const QString ownProcess = QStringLiteral("the host decides how openvpn runs on this computer");
    const QString ownManagement = QStringLiteral("the host runs openvpn's management interface itself");
    const QString windows = QStringLiteral("an option for Windows only");
    const QString fromServer = QStringLiteral("the server sends it when the connection starts");
    const QString ignoredBy26 = QStringLiteral("OpenVPN 2.6 ignores it");
    const QString localAddress = QStringLiteral("the system picks the local address and port");
    // The arguments are the reason, the least and most arguments, and a check. Being dropped does
    // not excuse a bad line: "script-security 2" is left out with a note, but "script-security 9"
    // fails its oneOf check and refuses the profile, as does "user" without a name. Rows that give
    // only a minimum, such as "protocol-flags", accept up to 16 arguments, and "echo" and
    // "parameter" also accept none.
    const QList<std::pair<QString, Option>> dropped{
        {"auth-nocache", drop(QStringLiteral("the host never keeps the password anyway"), 0, 0)},
        {"auth-retry", drop(QStringLiteral("the host handles a refused password itself"), 1, 1,
                            oneOf({"none", "nointeract", "interact"}))},
        {"auth-token", drop(QStringLiteral("the server hands out sign-in tokens itself"), 1, 1)},
        {"auth-token-user", drop(QStringLiteral("the server hands out sign-in tokens itself"), 1, 1)},
        {"ignore-unknown-option",
         drop(QStringLiteral("the host refuses options it does not know rather than ignoring them"), 1)},
        {"user", drop(QStringLiteral("the host decides which user openvpn runs as"), 1, 1)},
        {"group", drop(QStringLiteral("the host decides which group openvpn runs as"), 1, 1)},
        {"script-security", drop(noScripts, 1, 1, oneOf({"0", "1", "2", "3"}))},
        {"down-pre", drop(noScripts, 0, 0)},
        {"up-restart", drop(noScripts, 0, 0)},
        {"up-delay", drop(QStringLiteral("the host decides when the tunnel device comes up"), 0, 0)},
        {"setenv-safe", drop(noScripts, 1, 2)},
        {"tls-export-cert", drop(noScriptReads, 1, 1)},
        {"x509-track", drop(noScriptReads, 1, 1)},
        {"keying-material-exporter", drop(noScriptReads, 2, 2)},
        {"push-peer-info", drop(QStringLiteral("the host does not send this computer's details"), 0, 0)},
        {"echo", drop(QStringLiteral("the host does not pass a profile's messages on"))},
        {"parameter", drop(QStringLiteral("the host does not pass a profile's messages on"))},
        {"lport", drop(QStringLiteral("the system picks the local port anyway"), 1, 1, allNumbers)},
        {"bind", drop(localAddress, 0, 1, oneOf({"ipv6only"}))},
        {"local", drop(localAddress, 1, 1)},
        {"topology",
         drop(QStringLiteral("the server sends the topology"), 1, 1, oneOf({"net30", "p2p", "subnet"}))},
        {"tun-ipv6", drop(QStringLiteral("OpenVPN 2.6 ignores it: IPv6 needs no setting of its own"), 0, 0)},
        {"ifconfig-nowarn", drop(QStringLiteral("it only silences a warning"), 0, 0)},
        {"max-routes", drop(ignoredBy26, 1, 1)},
        {"prng", drop(ignoredBy26, 1, 2)},
        {"mtu-test", drop(QStringLiteral("the host does not run openvpn's MTU measurement"), 0, 0)},
        {"comp-noadapt", drop(QStringLiteral("the host switches compression off"), 0, 0)},
        {"key-derivation", drop(fromServer, 1, 1)},
        {"protocol-flags", drop(fromServer, 1)},
        {"peer-id", drop(fromServer, 1, 1)},
        {"push-continuation", drop(fromServer, 1, 1)},
        {"ip-remote-hint", drop(QStringLiteral("a hint for other platforms' apps only"), 0, 1)},
        {"use-prediction-resistance",
         drop(QStringLiteral("an option for builds of openvpn with another crypto library"), 0, 0)},
        // logging and status
        {"log", drop(ownLog, 1, 1)},
        {"log-append", drop(ownLog, 1, 1)},
        {"syslog", drop(ownLog, 0, 1)},
        {"daemon", drop(ownLog, 0, 1)},
        {"status", drop(ownLog, 1, 2)},
        {"status-version", drop(ownLog, 0, 1)},
        {"writepid", drop(ownLog, 1, 1)},
        {"suppress-timestamps", drop(ownLog, 0, 0)},
        {"machine-readable-output", drop(ownLog, 0, 0)},
        {"errors-to-stderr", drop(ownLog, 0, 0)},
        {"memstats", drop(ownLog, 1, 1)},
        {"replay-persist", drop(QStringLiteral("the host writes no state files for a profile"), 1, 1)},
        // how openvpn runs
        {"cd", drop(ownProcess, 1, 1)},
        {"chroot", drop(ownProcess, 1, 1)},
        {"tmp-dir", drop(ownProcess, 1, 1)},
        {"nice", drop(ownProcess, 1, 1)},
        {"mlock", drop(ownProcess, 0, 0)},
        {"setcon", drop(ownProcess, 1, 1)},
        {"remap-usr1", drop(ownProcess, 1, 1)},
        // management
        {"management", drop(ownManagement, 1, 3)},
        {"management-client", drop(ownManagement, 0, 0)},
        {"management-client-user", drop(ownManagement, 1, 1)},
        {"management-client-group", drop(ownManagement, 1, 1)},
        {"management-forget-disconnect", drop(ownManagement, 0, 0)},
        {"management-hold", drop(ownManagement, 0, 0)},
        {"management-log-cache", drop(ownManagement, 1, 1)},
        {"management-query-passwords", drop(ownManagement, 0, 0)},
        {"management-query-proxy", drop(ownManagement, 0, 0)},
        {"management-query-remote", drop(ownManagement, 0, 0)},
        {"management-signal", drop(ownManagement, 0, 0)},
        {"management-up-down", drop(ownManagement, 0, 0)},
        // Windows
        {"block-outside-dns", drop(windows, 0, 0)},
        {"route-method", drop(windows, 1, 1)},
        {"ip-win32", drop(windows, 1, 3)},
        {"dhcp-renew", drop(windows, 0, 0)},
        {"dhcp-release", drop(windows, 0, 0)},
        {"dhcp-pre-release", drop(windows, 0, 0)},
        {"register-dns", drop(windows, 0, 0)},
        {"tap-sleep", drop(windows, 1, 1)},
        {"show-net-up", drop(windows, 0, 0)},
        {"windows-driver", drop(windows, 1, 1)},
        {"win-sys", drop(windows, 1, 1)},
        {"pause-exit", drop(windows, 0, 0)},
        {"service", drop(windows, 1, 2)},
        {"msg-channel", drop(windows, 1, 1)},
    };
    // The same insert as for the kept rows. This list runs after the kept and judged ones, so a
    // name that stands here too would turn from kept into dropped.
    for (const auto &[name, option] : dropped)
        table.insert(name, option);
}

// Options a client profile cannot carry here, each with what to ask the help desk for.
void addRefused(QHash<QString, Option> &table) {
    using namespace refusalReason;
    // Each text must read well after "is not allowed: ", because refuseDirective puts it there for
    // a plain line, and ProfileReader::readTag does so for a tag, using what inlineBlockRefusal
    // returns. It must not be empty either: for a tag, an empty text counts as permission.
    const QList<std::pair<const char *, QString>> reasons{
        {"route-up", runsProgram()},
        {"route-pre-down", runsProgram()},
        {"ipchange", runsProgram()},
        {"tls-verify", runsProgram()},
        {"iproute", runsProgram()},
        {"auth-user-pass-verify", runsProgram()},
        {"client-connect", runsProgram()},
        {"client-disconnect", runsProgram()},
        {"client-crresponse", runsProgram()},
        {"learn-address", runsProgram()},
        {"tls-crypt-v2-verify", runsProgram()},
        {"plugin", loadsCode()},
        {"engine", loadsCode()},
        {"providers", loadsCode()},
        {"config", QStringLiteral("the profile reads more options from another file") +
                       askFor(QStringLiteral("a single-file profile"))},
        {"capath",
         QStringLiteral("the profile names a folder of CA files, while this app needs the CA inside the "
                        "profile (<ca> ... </ca>)") +
             askFor(QStringLiteral("a profile with the CA inline"))},
        {"secret", staticKey()},
        {"askpass", keyPassphrase()},
        {"cryptoapicert", smartCard()},
        {"pkcs11-providers", smartCard()},
        {"pkcs11-id", smartCard()},
        {"pkcs11-id-management", smartCard()},
        {"pkcs11-cert-private", smartCard()},
        {"pkcs11-pin-cache", smartCard()},
        {"pkcs11-private-mode", smartCard()},
        {"pkcs11-protected-authentication", smartCard()},
        {"management-external-key", externalKey()},
        {"management-external-cert", externalKey()},
        {"dev-node", bypass(QStringLiteral("it names a device node of its own"))},
        {"lladdr", bypass(QStringLiteral("it sets the device's hardware address"))},
        {"mark", bypass(QStringLiteral("it marks the tunnel's packets for routing rules of its own"))},
        {"bind-dev", bypass(QStringLiteral("it binds openvpn to a network device of its own"))},
        {"ifconfig-noexec", bypass(QStringLiteral("it leaves the tunnel's address unset"))},
        {"route-noexec", bypass(QStringLiteral("it leaves the tunnel's routes unset"))},
        {"client-nat", bypass(QStringLiteral("it rewrites the addresses of packets in the tunnel"))},
        {"ifconfig", ownAddress()},
        {"ifconfig-ipv6", ownAddress()},
        {"no-replay", weakens(QStringLiteral("it switches off the protection against replayed packets"))},
        {"gremlin", weakens(QStringLiteral("it damages traffic on purpose, for testing"))},
        {"mtu-dynamic", removed(QStringLiteral("\"fragment\" replaced it"))},
        {"connection",
         QStringLiteral("a connection is written as a <connection> ... </connection> block, not as one "
                        "line") +
             askFor(QStringLiteral("a profile openvpn can read"))},
    };
    // The names are plain literals and become QString keys here. These rows are inserted last, so
    // if a name also stood in an earlier list, the refusal would win.
    for (const auto &[name, why] : reasons)
        table.insert(QString::fromLatin1(name), refuse(why));

    // Both ends of one verdict: a server's settings, and openvpn's one-off commands.
    for (const char *name : {"server",
                             "server-bridge",
                             "server-ipv6",
                             "tls-server",
                             "push",
                             "push-reset",
                             "push-remove",
                             "ifconfig-pool",
                             "ifconfig-ipv6-pool",
                             "ifconfig-pool-persist",
                             "ifconfig-push",
                             "ifconfig-ipv6-push",
                             "ifconfig-push-constraint",
                             "iroute",
                             "iroute-ipv6",
                             "client-config-dir",
                             "ccd-exclusive",
                             "client-to-client",
                             "duplicate-cn",
                             "disable",
                             "auth-user-pass-optional",
                             "auth-gen-token",
                             "auth-gen-token-secret",
                             "opt-verify",
                             "username-as-common-name",
                             "verify-client-cert",
                             "client-cert-not-required",
                             "x509-username-field",
                             "max-clients",
                             "max-routes-per-client",
                             "connect-freq",
                             "connect-freq-initial",
                             "hash-size",
                             "bcast-buffers",
                             "tcp-queue-limit",
                             "port-share",
                             "dh",
                             "stale-routes-check",
                             "multihome",
                             "vlan-tagging",
                             "vlan-accept",
                             "vlan-pvid",
                             "compat-names",
                             "no-name-remapping",
                             "management-client-auth",
                             "force-tls-key-material-export"})
        table.insert(QString::fromLatin1(name), refuse(serverOnly()));
    // The lookup compares whole names, with no prefixes or patterns, so each command needs an
    // entry of its own. A "show-" name that is not listed would still be refused, but as an
    // unknown option instead of as a command.
    for (const char *name : {"help",
                             "version",
                             "genkey",
                             "show-ciphers",
                             "show-digests",
                             "show-engines",
                             "show-tls",
                             "show-curves",
                             "show-groups",
                             "show-gateway",
                             "show-pkcs11-ids",
                             "show-adapters",
                             "show-valid-subnets",
                             "show-net",
                             "mktun",
                             "rmtun",
                             "test-crypto",
                             "allow-nonadmin",
                             "dhcp-internal",
                             "rdns-internal"})
        table.insert(QString::fromLatin1(name), refuse(command()));
}

// Gives access to the one table that directives and inline tags are both looked up in. The
// reference stays valid until the program ends, and the table is const, so iterators from
// constFind and constEnd belong to the same unchanged container and may be compared.
const QHash<QString, Option> &optionTable() {
    // Built on the first call and kept. C++ runs the initializer of a local static once, even when
    // several threads arrive together, so no lock is needed.
    static const QHash<QString, Option> table = [] {
        QHash<QString, Option> built;
        // The order matters only for a name that stands in more than one list: the later insert
        // wins, so refused beats dropped, dropped beats judged, and judged beats kept.
        addKept(built);
        addJudged(built);
        addDropped(built);
        addRefused(built);
        return built;
    }();
    return table;
}

// Decides Keep and Drop rows in a fixed order: count, check, then Drop or floor. Each step relies
// on the one before: checks and floors may read the arguments that the minimum count guarantees.
DirectiveVerdict judgeByRule(const QString &name, const QStringList &words, const Option &option) {
    // Takes the name off, so counts and checks see only arguments. For "port 1194" this is the
    // single word "1194"; for a bare flag it is an empty list.
    const QStringList arguments = words.mid(1);
    // The bounds themselves are allowed. "reneg-sec" with keep(1, 2, ...) passes with one or two
    // arguments and is refused with none or three.
    if (arguments.size() < option.minArguments || arguments.size() > option.maxArguments) {
        return refuseDirective(name, QStringLiteral("it takes %1 to %2 arguments, not %3")
                                         .arg(option.minArguments)
                                         .arg(option.maxArguments)
                                         .arg(arguments.size()));
    }
    // An empty ArgumentCheck must not be called, hence the test. Such a row accepts whatever came
    // within the count.
    if (option.check) {
        const QString problem = option.check(arguments);
        // The check's own text becomes the reason, so the message names the option and says what
        // is wrong with its arguments.
        if (!problem.isEmpty())
            return refuseDirective(name, problem);
    }
    // Comes after the count and the check so that both also hold for dropped options, and before
    // the floor, which only matters for a line that is written.
    if (option.kind == Option::Kind::Drop)
        return dropDirective(name, option.why);
    // A copy, because the floor may replace a word while the caller's list is const.
    QStringList kept = words;
    if (option.floor) {
        // Sees only the first argument, which is there because each row with a floor has a minimum
        // of one.
        const FloorVerdict floor = option.floor(arguments.constFirst());
        if (!floor.problem.isEmpty())
            return refuseDirective(name, floor.problem);
        // Index 1 is the first argument, as index 0 holds the name. The floor's spelling is
        // written in place of the profile's, so the config holds the value that was judged.
        kept[1] = floor.value;
    }
    return {DirectiveVerdict::Action::Keep, kept, {}, {}};
}

} // namespace

// Builds the refusal that the judges and the table share. The first ": " in it separates the
// lead-in from the reason, and inlineBlockRefusal cuts a proxy reason at that mark, so a change to
// this wording has to keep it.
DirectiveVerdict refuseDirective(const QString &name, const QString &why) {
    return {DirectiveVerdict::Action::Refuse,
            {},
            QStringLiteral("the profile's \"%1\" is not allowed: %2").arg(name, why),
            {}};
}

// The entry point for one directive. The words must hold at least the name, without leading
// dashes; ProfileReader::readLine skips blank lines and strips "--" before this is reached. The
// proxy options are asked about first, then the table, and a name found in neither is refused.
DirectiveVerdict judgeDirective(const QStringList &words) {
    const QString &name = words.constFirst();
    // An empty optional means that the name is left to the table. Any verdict given here is final,
    // so a table row for the same name would have no effect.
    if (std::optional<DirectiveVerdict> proxy = judgeProxyDirective(words))
        return *proxy;
    const auto option = optionTable().constFind(name);
    // This is the default answer: what nobody listed is refused, not passed on to openvpn. The
    // name is cut to 64 characters because it comes from the profile and could otherwise fill the
    // message.
    if (option == optionTable().constEnd())
        return refuseDirective(name.left(64), refusalReason::unknownOption());
    // There is no default label, so a compiler can warn when a new Kind is not handled here.
    switch (option->kind) {
    case Option::Kind::Refuse:
        return refuseDirective(name, option->why);
    case Option::Kind::Judged:
        return option->judge(words);
    // Both kinds share the count and the check, so they leave the switch together and judgeByRule
    // tells them apart.
    case Option::Kind::Keep:
    case Option::Kind::Drop:
        break;
    }
    return judgeByRule(name, words, *option);
}

// Says why a tag may not open an inline block, or returns an empty string when it may. The caller
// adds the lead-in with the tag's name, so only the bare reason is returned. The specific answers
// come first and the general one last.
QString inlineBlockRefusal(const QString &tag) {
    if (isAllowedInlineBlock(tag))
        return {};
    // Must come before the table lookup. The table holds this name as a Judged row, which has no
    // reason text, so the tag would otherwise end in the general "reads no block" answer.
    if (tag == QLatin1String("auth-user-pass"))
        return refusalReason::credentialsInProfile();
    // The tag is judged as if it were a directive without arguments. The result is a full
    // sentence, so everything up to the first ": " is cut off and the + 2 skips the colon and the
    // space: "... is not allowed: X" gives "X".
    if (std::optional<DirectiveVerdict> proxy = judgeProxyDirective({tag}))
        return proxy->reason.mid(proxy->reason.indexOf(QLatin1String(": ")) + 2);
    const auto option = optionTable().constFind(tag);
    if (option == optionTable().constEnd())
        return refusalReason::unknownOption();
    // A refused option gives the same reason as a block as it does on a plain line, for example
    // for "plugin". Kept, judged and dropped names fall through: <verb> is a known option, but not
    // one that comes as a block.
    if (option->kind == Option::Kind::Refuse)
        return option->why;
    return QStringLiteral("openvpn reads no <%1> block").arg(tag) +
           refusalReason::askFor(QStringLiteral("a profile openvpn can read"));
}
