// openvpn's management lines, the challenges in its password lines, and the quoting of
// answers on arbitrary text.

#include "drivers/managementLine.h"
#include "drivers/openvpnChallenge.h"
#include "drivers/tunnelCredentials.h"
#include "fuzzCheck.h"

namespace {

// What the challenge readers accept is bounded, one line, and answers fit openvpn's limit.
void checkChallenges(const QString &text) {
    // The prefix is 10 characters long, so mid(10) leaves what follows the colon. Text without it
    // goes to the readers whole, so an input can reach them without starting with the prefix.
    const QString body = text.startsWith(QLatin1String(">PASSWORD:")) ? text.mid(10) : text;
    const AuthRequest request = readAuthRequest(body);
    if (request.challenge) {
        fuzz::check(request.readable, "a static challenge comes from a readable request");
        // The text runs to the end of the line, so a reader that cut or altered its tail would
        // fail here.
        fuzz::check(body.endsWith(request.challenge->text), "the static challenge's text ends the line");
        // The limit is in bytes while QString counts UTF-16 units: "é" is one unit but two bytes,
        // hence the conversion before measuring.
        fuzz::check(request.challenge->text.toUtf8().size() <= kMaxChallengeTextBytes, "static text bounded");
        fuzz::check(carriesOverOneLine(request.challenge->text), "static text on one line");
    }
    if (const std::optional<DynamicChallenge> challenge = readDynamicChallenge(body)) {
        fuzz::check(!challenge->stateId.isEmpty() && challenge->stateId.size() <= kMaxChallengeStateBytes,
                    "state id bounded");
        // Colons separate the fields of a dynamic challenge and of its answer, so one inside the
        // id would shift the fields after it.
        fuzz::check(!challenge->stateId.contains(QLatin1Char(':')), "no colon in the state id");
        fuzz::check(carriesOverOneLine(challenge->stateId) && carriesOverOneLine(challenge->username) &&
                        carriesOverOneLine(challenge->text),
                    "dynamic challenge fields on one line");
        fuzz::check(!challenge->username.isEmpty() &&
                        challenge->username.toUtf8().size() <= kMaxCredentialBytes,
                    "user name bounded");
        fuzz::check(challenge->text.toUtf8().size() <= kMaxChallengeTextBytes, "dynamic text bounded");
        // The whole input doubles as the user's response, so its length varies freely; an empty
        // optional passes, and only a password that is returned must fit.
        if (const std::optional<QString> password = dynamicChallengePassword(challenge->stateId, text))
            fuzz::check(password->toUtf8().size() <= kMaxCredentialBytes, "dynamic answer fits");
    }
    // This needs no parsed challenge: every input is tried as both arguments, and the bound
    // applies to the finished answer, prefix included.
    if (const std::optional<QString> password = staticChallengePassword(text, text))
        fuzz::check(password->toUtf8().size() <= kMaxCredentialBytes &&
                        password->startsWith(QLatin1String("SCRV1:")),
                    "static answer fits");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<ManagementLine> line = parseManagementLine(text);
    if (line && line->kind == ManagementLine::Kind::ByteCount) {
        fuzz::check(text.startsWith(QLatin1String(">BYTECOUNT:")), "byte counts come from >BYTECOUNT");
    }
    // A proxy's question is exactly one of two lines, and names its realm.
    if (line && line->kind == ManagementLine::Kind::ProxyPasswordNeeded) {
        // Putting the realm back into the fixed wording and comparing the full text rules out
        // anything before or after the question.
        fuzz::check(text == QStringLiteral(">PASSWORD:Need '%1' username/password").arg(line->realm),
                    "a proxy's question is the whole line");
        fuzz::check(line->realm == kHttpProxyRealm || line->realm == kSocksProxyRealm, "a proxy's realm");
    }
    if (line && line->kind == ManagementLine::Kind::ProxyPasswordFailed)
        fuzz::check(line->realm == kHttpProxyRealm || line->realm == kSocksProxyRealm, "a proxy's realm");
    // Runs even when parseManagementLine gave nothing, as does the quoting below.
    checkChallenges(text);
    if (const std::optional<QString> quoted = quoteManagementArgument(text)) {
        fuzz::check(quoted->startsWith(QLatin1Char('"')) && quoted->endsWith(QLatin1Char('"')), "quoted");
        for (const QChar c : *quoted) {
            // A line break left in the argument would end the management command early and turn
            // the rest into another command.
            fuzz::check(c.unicode() >= 0x20 && c.unicode() != 0x7f, "no control character survives quoting");
        }
    }
    return 0;
}
