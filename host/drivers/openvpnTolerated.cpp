/*
 * Turns one directive, already split into words, into a verdict: dropped with a note, kept in a
 * rewritten form, or refused with a reason. judgeToleratedDirective looks in a table of dropped
 * options first and only then at the names that have rules of their own; std::nullopt hands the
 * directive back to the caller. The option behind "setenv opt" goes out to judgeDirective and its
 * verdict is adjusted on the way back. The tables are constant once built at first use, so one
 * call leaves nothing behind that changes the next.
 */
#include "openvpnTolerated.h"

#include "openvpnCryptoFloor.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// The argument count is checked before the allowed list, and the list is compared with the first
// argument only. An entry that fills allowed therefore needs minArguments of at least 1, or the
// check would read the first element of an empty list.
struct Dropped {
    // Both bounds are inclusive: 0 and 0 takes no argument, 1 and 16 takes from one to sixteen.
    int minArguments = 0;
    int maxArguments = 0;
    QStringList allowed; // the only arguments accepted, when not empty
    QString why;
};

// Keyed by the bare option name, without leading dashes. A name listed here is settled by its
// entry and never reaches the special cases in judgeToleratedDirective, so an entry for "up" or
// "setenv" would switch off the checks made there.
const QHash<QString, Dropped> &droppedOptions() {
    static const QString noScripts = QStringLiteral("the host runs no scripts from a profile");
    static const QHash<QString, Dropped> table{
        {"auth-nocache", {0, 0, {}, QStringLiteral("the host never keeps the password anyway")}},
        {"auth-retry",
         {1,
          1,
          {"none", "nointeract", "interact"},
          QStringLiteral("the host handles a refused password itself")}},
        {"ignore-unknown-option",
         {1, 16, {}, QStringLiteral("the host refuses options it does not know rather than ignoring them")}},
        {"user", {1, 1, {}, QStringLiteral("the host decides which user openvpn runs as")}},
        {"group", {1, 1, {}, QStringLiteral("the host decides which group openvpn runs as")}},
        {"script-security", {1, 1, {"0", "1", "2", "3"}, noScripts}},
        {"down-pre", {0, 0, {}, noScripts}},
        {"push-peer-info", {0, 0, {}, QStringLiteral("the host does not send this computer's details")}},
        {"block-outside-dns", {0, 0, {}, QStringLiteral("an option for Windows only")}},
        {"echo", {0, 16, {}, QStringLiteral("the host does not pass a profile's messages on")}},
        {"lport", {1, 1, {"0"}, QStringLiteral("the system picks the local port anyway")}},
        {"setenv-safe", {1, 2, {}, noScripts}},
    };
    return table;
}

// The scripts install guides point up/down at to set DNS; the host sets DNS itself.
bool isResolvConfScript(const QStringList &arguments) {
    // Compared as whole strings: the same script under another directory, or with an argument
    // after it, does not match and the directive is refused.
    static const QStringList scripts{"/etc/openvpn/update-resolv-conf",
                                     "/etc/openvpn/update-systemd-resolved"};
    return arguments.size() == 1 && scripts.contains(arguments.constFirst());
}

// Variables that only label the profile or its client; nothing reads them here.
bool isHarmlessVariable(const QString &name) {
    // UV_ needs 1 to 64 characters after it, so UV_ID matches and a bare UV_ does not.
    static const QRegularExpression harmless(
        QStringLiteral("^(UV_[A-Za-z0-9_]{1,64}|FORWARD_COMPATIBLE|PUSH_PEER_INFO|CLIENT_CERT|IV_GUI_VER)$"));
    return harmless.match(name).hasMatch();
}

// A dropped directive carries no words for the config, only the note. Both values go into one arg
// call, which fills the places in a single pass: a "%2" inside the profile's own text stays as it
// is.
DirectiveVerdict drop(const QString &what, const QString &why) {
    return {DirectiveVerdict::Action::Drop, {}, {}, QStringLiteral("dropped \"%1\": %2").arg(what, why)};
}

// "setenv opt <option>" makes <option> optional for openvpn: judged like the option itself, and
// dropped when not allowed, since openvpn would only have warned about it.
DirectiveVerdict judgeOptional(const QStringList &option) {
    // The caller passes at least one word, so constFirst is valid here. The copy is there because
    // the first word may be edited.
    QStringList words = option;
    // The option may be written with its dashes: "--auth-nocache" is judged as "auth-nocache".
    if (words.constFirst().startsWith(QLatin1String("--")))
        words.first().remove(0, 2);
    const QString &name = words.constFirst();
    // A nested setenv stops here instead of being judged again, so a chain of "setenv opt setenv
    // opt ..." cannot recurse.
    if (name.isEmpty() || name == QLatin1String("setenv"))
        return drop(QStringLiteral("setenv opt"), QStringLiteral("it names no option the host reads"));
    DirectiveVerdict verdict = judgeDirective(words);
    // The refusal becomes a drop, so one optional directive does not cost the user the whole
    // verdict. The name comes from the profile and is cut to 64 characters to keep the note short.
    if (verdict.action == DirectiveVerdict::Action::Refuse)
        return drop(QStringLiteral("setenv opt %1").arg(name.left(64)),
                    QStringLiteral("the option is not allowed here and openvpn would only have warned"));
    if (verdict.action == DirectiveVerdict::Action::Keep) {
        // A kept option may already have a note from its own rewriting; both are then given, the
        // "setenv opt" reading first. A Drop verdict passes through unchanged.
        const QString read = QStringLiteral("read \"setenv opt %1\" as \"%1\"").arg(name);
        verdict.note = verdict.note.isEmpty() ? read : read + QStringLiteral("; ") + verdict.note;
    }
    return verdict;
}

// openvpn refuses compression next to the host's "allow-compression no", so a profile that asks
// for it keeps only the framing, which is what lets it talk to a server that compresses.
DirectiveVerdict judgeCompression(const QString &name, const QStringList &arguments) {
    // Keys are the directive and its arguments joined by single spaces, values the argument to
    // write instead. An empty value means the directive is written with no argument.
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
    const QString asked = (QStringList{name} + arguments).join(u' ');
    const auto framing = framingOf.constFind(asked);
    // Only listed spellings pass: "compress lzo" with a further word, or a new algorithm, is
    // refused rather than guessed at.
    if (framing == framingOf.constEnd())
        return refuseDirective(name, QStringLiteral("an unknown compression setting"));
    QStringList words{name};
    if (!framing->isEmpty())
        words << *framing;
    const QString written = words.join(u' ');
    QString note;
    // The note appears only when the text changed. "compress lz4-v2" becomes "compress stub-v2"
    // and is noted, a bare "comp-lzo" becomes "comp-lzo no" and is noted, while "comp-lzo no"
    // comes out the same and stays silent.
    if (written != asked)
        note = QStringLiteral("read \"%1\" as \"%2\": the host switches compression off").arg(asked, written);
    return DirectiveVerdict{DirectiveVerdict::Action::Keep, words, {}, note};
}

} // namespace

// words must hold at least the directive's name; an empty list is not checked for.
std::optional<DirectiveVerdict> judgeToleratedDirective(const QStringList &words) {
    const QString &name = words.constFirst();
    const QStringList arguments = words.mid(1);

    const auto dropped = droppedOptions().constFind(name);
    if (dropped != droppedOptions().constEnd()) {
        // A wrong count is refused even though the option would be dropped, since such a line is
        // not the option this entry describes.
        if (arguments.size() < dropped->minArguments || arguments.size() > dropped->maxArguments)
            return refuseDirective(name, QStringLiteral("it takes %1 to %2 arguments, not %3")
                                             .arg(dropped->minArguments)
                                             .arg(dropped->maxArguments)
                                             .arg(arguments.size()));
        // For example "lport 0" is dropped, while "lport 1194" is refused.
        if (!dropped->allowed.isEmpty() && !dropped->allowed.contains(arguments.constFirst()))
            return refuseDirective(
                name,
                QStringLiteral("only %1 is tolerated").arg(dropped->allowed.join(QStringLiteral(", "))));
        return drop(name, dropped->why);
    }
    if (name == QLatin1String("up") || name == QLatin1String("down")) {
        if (!isResolvConfScript(arguments))
            return refuseDirective(name, QStringLiteral("the host runs no scripts from a profile"));
        return drop(name, QStringLiteral("the host sets DNS itself"));
    }
    if (name == QLatin1String("setenv")) {
        // A lone "setenv opt" has no option to judge; it falls through to the variable check,
        // where "opt" is not a known label, and is refused.
        if (arguments.size() >= 2 && arguments.constFirst() == QLatin1String("opt"))
            return judgeOptional(arguments.mid(1));
        if (arguments.isEmpty() || arguments.size() > 2 || !isHarmlessVariable(arguments.constFirst()))
            return refuseDirective(name,
                                   QStringLiteral("only variables that label the profile are tolerated"));
        // The note names the variable but leaves out its value.
        return drop(QStringLiteral("setenv %1").arg(arguments.constFirst()),
                    QStringLiteral("the host runs no scripts that would read it"));
    }
    if (name == QLatin1String("ncp-ciphers")) {
        if (arguments.size() != 1)
            return refuseDirective(name, QStringLiteral("it takes one list of ciphers"));
        // The value written to the config is the one the floor check returns, not the profile's
        // own text.
        const FloorVerdict floor = checkDataCiphers(arguments.constFirst());
        if (!floor.problem.isEmpty())
            return refuseDirective(name, floor.problem);
        return DirectiveVerdict{DirectiveVerdict::Action::Keep,
                                {QStringLiteral("data-ciphers"), floor.value},
                                {},
                                QStringLiteral("read \"ncp-ciphers\" as \"data-ciphers\"")};
    }
    if (name == QLatin1String("comp-lzo") || name == QLatin1String("compress"))
        return judgeCompression(name, arguments);
    if (name == QLatin1String("ns-cert-type")) {
        // Comparing whole lists covers a missing, a different and an extra argument in one test.
        if (arguments != QStringList{QStringLiteral("server")})
            return refuseDirective(name, QStringLiteral("only \"ns-cert-type server\" is tolerated"));
        return DirectiveVerdict{DirectiveVerdict::Action::Keep,
                                {QStringLiteral("remote-cert-tls"), QStringLiteral("server")},
                                {},
                                QStringLiteral("read \"ns-cert-type server\" as \"remote-cert-tls server\"")};
    }
    return std::nullopt;
}
