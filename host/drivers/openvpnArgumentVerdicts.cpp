/*
 * Judges directives whose outcome depends on their arguments. Each function returns one verdict:
 * Keep with the words to write, Drop, or Refuse with a reason. The words of a Keep may differ from
 * the profile's, which is how old option names and compression settings are translated. Control
 * can loop back once: judgeSetenv unwraps "setenv opt" and hands the inner option to
 * judgeDirective. The functions hold no changing state, and they need at least the directive's
 * name in the list they get.
 */
#include "openvpnArgumentVerdicts.h"

#include "openvpnArgumentChecks.h"
#include "openvpnCryptoFloor.h"
#include "openvpnRefusalReasons.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The scripts install guides point up/down at to set DNS; the host sets DNS itself.
bool isResolvConfScript(const QStringList &arguments) {
    static const QStringList scripts{"/etc/openvpn/update-resolv-conf",
                                     "/etc/openvpn/update-systemd-resolved"};
    // Exactly one argument, and the full path: the same script followed by an argument of its own
    // does not count.
    return arguments.size() == 1 && scripts.contains(arguments.constFirst());
}

// Variables that only label the profile or its client; nothing reads them here.
bool isHarmlessVariable(const QString &name) {
    // The pattern is anchored at both ends, so a name that merely contains one of these does not
    // pass. "UV_" needs at least one more character.
    static const QRegularExpression harmless(
        QStringLiteral("^(UV_[A-Za-z0-9_]{1,64}|FORWARD_COMPATIBLE|PUSH_PEER_INFO|CLIENT_CERT|IV_GUI_VER)$"));
    return harmless.match(name).hasMatch();
}

// "setenv opt <option>" makes <option> optional for openvpn: judged like the option itself, and
// dropped when refused, since openvpn would only have warned about it.
DirectiveVerdict judgeOptional(const QStringList &option) {
    // A copy, because a leading "--" is cut off below. There is at least one word, since
    // judgeSetenv comes here only with "opt" and something after it.
    QStringList words = option;
    if (words.constFirst().startsWith(QLatin1String("--")))
        words.first().remove(0, 2);
    const QString &name = words.constFirst();
    // The name is empty when the option was just "--". Stopping at setenv keeps "setenv opt setenv
    // opt ..." from nesting judgeDirective ever deeper.
    if (name.isEmpty() || name == QLatin1String("setenv"))
        return dropDirective(QStringLiteral("setenv opt"),
                             QStringLiteral("it names no option the host reads"));
    DirectiveVerdict verdict = judgeDirective(words);
    if (verdict.action == DirectiveVerdict::Action::Refuse)
        return dropDirective(
            QStringLiteral("setenv opt %1").arg(name.left(64)),
            QStringLiteral("the option is not allowed here and openvpn would only have warned"));
    if (verdict.action == DirectiveVerdict::Action::Keep) {
        // The option's own note is kept behind this one, so a reader sees both steps: first
        // "setenv opt ncp-ciphers" read as "ncp-ciphers", then that read as "data-ciphers".
        const QString read = QStringLiteral("read \"setenv opt %1\" as \"%1\"").arg(name);
        verdict.note = verdict.note.isEmpty() ? read : read + QStringLiteral("; ") + verdict.note;
    }
    // A Drop passes through with the note it already has.
    return verdict;
}

} // namespace

// Both texts go into a single arg() call, so a "%2" inside what is not taken for a placeholder.
DirectiveVerdict dropDirective(const QString &what, const QString &why) {
    return {DirectiveVerdict::Action::Drop, {}, {}, QStringLiteral("dropped \"%1\": %2").arg(what, why)};
}

// The host chooses the device itself; a profile may only ask for a tun.
DirectiveVerdict judgeDevice(const QStringList &words) {
    const QString &name = words.constFirst();
    // The count comes first, because words.at(1) below needs a second word.
    if (words.size() != 2)
        return refuseDirective(name,
                               QStringLiteral("it takes one device name, not %1").arg(words.size() - 1));
    const QString &device = words.at(1);
    // The prefix covers "tap" and "tap0", for dev and dev-type alike. Tested before the tun rules,
    // so that a tap profile gets its own reason and not a general one.
    if (device.startsWith(QLatin1String("tap")))
        return refuseDirective(name, refusalReason::tapDevice());
    if (name == QLatin1String("dev-type")) {
        if (device != QLatin1String("tun"))
            return refuseDirective(name, QStringLiteral("\"%1\" is not tun").arg(device));
        return {DirectiveVerdict::Action::Keep, words, {}, {}};
    }
    if (!device.startsWith(QLatin1String("tun")))
        return refuseDirective(name, QStringLiteral("\"%1\" is neither a tun nor a tap device").arg(device) +
                                         refusalReason::askFor(QStringLiteral("a profile with \"dev tun\"")));
    // "tun" and "tun3" both end here. The note stays empty, so this drop is silent, unlike those
    // made by dropDirective.
    return {DirectiveVerdict::Action::Drop, {}, {}, {}};
}

DirectiveVerdict judgeScriptHook(const QStringList &words) {
    const QString &name = words.constFirst();
    // A bare "up" leaves an empty list, which is no known script either, and is refused.
    if (!isResolvConfScript(words.mid(1)))
        return refuseDirective(name, refusalReason::runsProgram());
    return dropDirective(name, QStringLiteral("the host sets DNS itself"));
}

DirectiveVerdict judgeSetenv(const QStringList &words) {
    const QString &name = words.constFirst();
    const QStringList arguments = words.mid(1);
    // Must come before the limit of two arguments below, because the wrapped option may carry
    // several words. "setenv opt" with nothing after it has one argument, goes on to the variable
    // test and is refused there.
    if (arguments.size() >= 2 && arguments.constFirst() == QLatin1String("opt"))
        return judgeOptional(arguments.mid(1));
    if (arguments.isEmpty() || arguments.size() > 2 || !isHarmlessVariable(arguments.constFirst()))
        return refuseDirective(name, QStringLiteral("it sets a variable for the scripts the profile would "
                                                    "run, and this client runs none; only variables that "
                                                    "label the profile are tolerated") +
                                         refusalReason::withoutIt());
    // The note names the variable but leaves out its value.
    return dropDirective(QStringLiteral("setenv %1").arg(arguments.constFirst()),
                         QStringLiteral("the host runs no scripts that would read it"));
}

DirectiveVerdict judgeNcpCiphers(const QStringList &words) {
    const QString &name = words.constFirst();
    if (words.size() != 2)
        return refuseDirective(name, QStringLiteral("it takes one list of ciphers"));
    // What gets written is floor.value, the list as the floor check returns it, not the profile's
    // own text.
    const FloorVerdict floor = checkDataCiphers(words.at(1));
    if (!floor.problem.isEmpty())
        return refuseDirective(name, floor.problem);
    return {DirectiveVerdict::Action::Keep,
            {QStringLiteral("data-ciphers"), floor.value},
            {},
            QStringLiteral("read \"ncp-ciphers\" as \"data-ciphers\"")};
}

DirectiveVerdict judgeNsCertType(const QStringList &words) {
    // Comparing the whole rest of the line catches a missing, a different and a surplus argument
    // in one test.
    if (words.mid(1) != QStringList{QStringLiteral("server")})
        return refuseDirective(words.constFirst(),
                               QStringLiteral("only \"ns-cert-type server\" is tolerated: a client checks "
                                              "that it talks to a server"));
    // remote-cert-tls looks at the key usage and extended key usage, where ns-cert-type looked at
    // the old Netscape certificate type. A server certificate with only the old mark therefore
    // fails the check.
    return {DirectiveVerdict::Action::Keep,
            {QStringLiteral("remote-cert-tls"), QStringLiteral("server")},
            {},
            QStringLiteral("read \"ns-cert-type server\" as \"remote-cert-tls server\"")};
}

// openvpn refuses compression next to the host's "allow-compression no", so a profile that asks
// for it keeps only the framing, which is what lets it talk to a server that compresses.
DirectiveVerdict judgeCompression(const QStringList &words) {
    // The key is the whole directive with single spaces, the value the argument to write after the
    // name; an empty value means the bare name.
    static const QHash<QString, QString> framingOf{
        {QStringLiteral("comp-lzo"), QStringLiteral("no")},
        {QStringLiteral("comp-lzo yes"), QStringLiteral("no")},
        {QStringLiteral("comp-lzo adaptive"), QStringLiteral("no")},
        {QStringLiteral("comp-lzo no"), QStringLiteral("no")},
        {QStringLiteral("compress"), QString()},
        {QStringLiteral("compress stub"), QStringLiteral("stub")},
        {QStringLiteral("compress stub-v2"), QStringLiteral("stub-v2")},
        {QStringLiteral("compress migrate"), QStringLiteral("migrate")},
        {QStringLiteral("compress lzo"), QStringLiteral("stub")},
        {QStringLiteral("compress lz4"), QStringLiteral("stub")},
        {QStringLiteral("compress lz4-v2"), QStringLiteral("stub-v2")},
    };
    const QString &name = words.constFirst();
    const QString asked = words.join(u' ');
    const auto framing = framingOf.constFind(asked);
    // A surplus argument changes the key, so "compress lz4 x" is refused like any unknown setting.
    if (framing == framingOf.constEnd())
        return refuseDirective(name, QStringLiteral("an unknown compression setting"));
    QStringList written{name};
    if (!framing->isEmpty())
        written << *framing;
    const QString line = written.join(u' ');
    QString note;
    // "compress lz4-v2" becomes "compress stub-v2" and "comp-lzo" becomes "comp-lzo no", both with
    // a note. "compress stub" comes out as it went in and gets none.
    if (line != asked)
        note = QStringLiteral("read \"%1\" as \"%2\": the host switches compression off").arg(asked, line);
    return {DirectiveVerdict::Action::Keep, written, {}, note};
}

// Only the bare form, so that the password comes over the management socket.
DirectiveVerdict judgeAuthUserPass(const QStringList &words) {
    if (words.size() > 1)
        return refuseDirective(words.constFirst(), refusalReason::credentialsFile());
    return {DirectiveVerdict::Action::Keep, words, {}, {}};
}

// A file-type option written as a directive names a file; only the inline block is read.
DirectiveVerdict judgeFileOption(const QStringList &words) {
    return refuseDirective(words.constFirst(), refusalReason::separateFile(words.constFirst()));
}

DirectiveVerdict judgeMode(const QStringList &words) {
    if (words.mid(1) == QStringList{QStringLiteral("p2p")})
        return dropDirective(words.constFirst(), QStringLiteral("it is openvpn's default for a client"));
    if (words.mid(1) == QStringList{QStringLiteral("server")})
        return refuseDirective(words.constFirst(), refusalReason::serverOnly());
    // A bare "mode" matches neither list above and ends here too.
    return refuseDirective(words.constFirst(), QStringLiteral("openvpn knows only the modes p2p and server"));
}

// The old name of link-mtu.
DirectiveVerdict judgeUdpMtu(const QStringList &words) {
    // The count is tested first, so that at(1) is reached only when it exists.
    if (words.size() != 2 || !isNumber(words.at(1)))
        return refuseDirective(words.constFirst(), QStringLiteral("it takes one number"));
    return {DirectiveVerdict::Action::Keep,
            {QStringLiteral("link-mtu"), words.at(1)},
            {},
            QStringLiteral("read \"udp-mtu\" as \"link-mtu\"")};
}
