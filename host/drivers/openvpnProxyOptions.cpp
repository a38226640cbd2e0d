/*
 * Judges one proxy directive, already split into words: it is kept, sometimes in a rewritten form,
 * refused with a reason, or dropped with a note. judgeProxyDirective is the way in and picks a
 * judge by the directive's name. The judges check the number of words first, because they index
 * the list afterwards, and then the server, the sign-in or the option. Nothing is remembered from
 * one directive to the next, so a rule that spans several of them, such as HTTP and SOCKS proxies
 * together, is left to readProxyRoute.
 */
#include "openvpnProxyOptions.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

using Action = DirectiveVerdict::Action;

// Shared by the refusals for the fourth word of http-proxy, the fourth word of socks-proxy, and
// http-proxy-user-pass.
const QString kAskWithoutFile = QStringLiteral(
    "the profile reads the proxy's user name and password from a file; this app asks for them itself: "
    "ask for a profile without the file name");
// What openvpn takes in place of a file: the user name and password come over the management
// socket, which the host answers with what the tunnel's owner gives.
const QString kAskOverManagement = QStringLiteral("stdin");
const QString kDefaultSocksPort = QStringLiteral("1080");
// Both limits cover the value alone, without the option or the header's name. isHeaderText lets
// only ASCII through, so characters and bytes are the same here.
constexpr qsizetype kMaxAgentLength = 128;
constexpr qsizetype kMaxHeaderLength = 160;

// The verdict carries the words given here, so a judge changes what is written by passing a
// shortened or completed list, and can add a note about the change.
DirectiveVerdict keep(const QStringList &words, const QString &note = {}) {
    return {Action::Keep, words, {}, note};
}

// The pattern rules out 0, signs and leading zeros, and five digits at most keep toInt far from
// overflow. The comparison settles the rest: 65535 passes, 65536 does not.
bool isPort(const QString &text) {
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,4}$"));
    return digits.match(text).hasMatch() && text.toInt() <= 65535;
}

// The proxy's host and port, or why not.
QString serverProblem(const QString &host, const QString &port) {
    // The host is tested first, so a line with both wrong reports the host. Values are cut before
    // they go into a message, so that a very long word cannot fill it.
    if (!isProxyHost(host))
        return QStringLiteral("\"%1\" is not a host name or address").arg(host.left(64));
    if (!isPort(port))
        return QStringLiteral("\"%1\" is not a port number").arg(port.left(16));
    return {};
}

// http-proxy SERVER PORT [stdin [METHOD] | auto | auto-nct]. openvpn takes any other third word
// as the file holding the user name and password.
DirectiveVerdict judgeHttpProxy(const QStringList &words) {
    const QString name = words.constFirst();
    // The count includes the directive's own name: three words are a bare server, five are a
    // server with stdin and a method. The indexing below relies on this test.
    if (words.size() < 3 || words.size() > 5)
        return refuseDirective(name, QStringLiteral("it takes a host, a port and how to sign in"));
    if (const QString problem = serverProblem(words.at(1), words.at(2)); !problem.isEmpty())
        return refuseDirective(name, problem);
    const QStringList server = words.mid(0, 3);
    if (words.size() == 3)
        return keep(server);
    const QString &auth = words.at(3);
    if (auth == QLatin1String("auto") || auth == QLatin1String("auto-nct")) {
        // With auto or auto-nct openvpn finds the method from the proxy's answer, so a fifth word
        // would contradict the fourth.
        if (words.size() != 4)
            return refuseDirective(name, QStringLiteral("\"%1\" takes no method after it").arg(auth));
        return keep(words);
    }
    if (auth != kAskOverManagement)
        return refuseDirective(name, kAskWithoutFile);
    static const QStringList methods{"basic", "digest", "ntlm", "ntlm2", "none"};
    // The default is filled in before the check, so it passes through the same list as a method
    // the profile names.
    const QString method = words.size() == 5 ? words.at(4) : QStringLiteral("basic");
    if (!methods.contains(method))
        return refuseDirective(name, QStringLiteral("\"%1\" is not one of %2")
                                         .arg(method.left(32), methods.join(QLatin1String(", "))));
    // Without a sign-in there is nothing to ask the owner for, so stdin goes too: "http-proxy HOST
    // 8080 stdin none" is kept as "http-proxy HOST 8080".
    if (method == QLatin1String("none"))
        return keep(server, QStringLiteral("http-proxy: no sign-in asked for, so none is written"));
    if (words.size() == 4)
        return keep(server + QStringList{kAskOverManagement, method},
                    QStringLiteral("http-proxy: openvpn's default method, basic, written out"));
    return keep(words);
}

// socks-proxy SERVER [PORT [stdin]].
DirectiveVerdict judgeSocksProxy(const QStringList &words) {
    const QString name = words.constFirst();
    if (words.size() < 2 || words.size() > 4)
        return refuseDirective(name, QStringLiteral("it takes a host, a port and how to sign in"));
    // The port is written out even when the profile leaves it to openvpn, because readProxyRoute
    // counts a proxy only when it has both a host and a port. "socks-proxy HOST" becomes
    // "socks-proxy HOST 1080"; without the port the proxy would be missed there.
    const QString port = words.size() >= 3 ? words.at(2) : kDefaultSocksPort;
    if (const QString problem = serverProblem(words.at(1), port); !problem.isEmpty())
        return refuseDirective(name, problem);
    if (words.size() == 4 && words.at(3) != kAskOverManagement)
        return refuseDirective(name, kAskWithoutFile);
    QStringList kept{name, words.at(1), port};
    if (words.size() == 4)
        kept << kAskOverManagement;
    return keep(kept, words.size() == 2
                          ? QStringLiteral("socks-proxy: openvpn's default port, 1080, written out")
                          : QString());
}

// Printable ASCII without quotes or backslashes: what goes on an HTTP request line or header as
// it is, and back through the host's own quoting unchanged.
bool isHeaderText(const QString &text, qsizetype maxLength) {
    // The pattern needs at least one character, so an empty value fails. Comparing with the
    // trimmed text refuses spaces at either end, while spaces inside are allowed.
    static const QRegularExpression printable(QStringLiteral("^[\\x20-\\x7e]+$"));
    return text.size() <= maxLength && printable.match(text).hasMatch() && !text.contains(u'"') &&
           !text.contains(u'\\') && text.trimmed() == text;
}

// The characters HTTP allows in a header name, 1 to 64 of them. Neither a colon nor a space is
// among them, so a name cannot run on into a value.
bool isHeaderName(const QString &text) {
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9!#$%&'*+.^_`|~-]{1,64}$"));
    return token.match(text).hasMatch();
}

// Headers that are the proxy's sign-in, or change how the CONNECT request is framed.
bool isReservedHeader(const QString &name) {
    // Entries must be in lower case, because the name is lowered before the lookup; header names
    // are the same in any case.
    static const QStringList reserved{"proxy-authorization", "authorization",    "content-length",
                                      "transfer-encoding",   "proxy-connection", "connection"};
    return reserved.contains(name.toLower());
}

// CUSTOM-HEADER NAME CONTENT, or CUSTOM-HEADER "NAME: CONTENT" in one word (EXT1 and EXT2 are
// older spellings of it). openvpn sends the header as it is.
DirectiveVerdict judgeCustomHeader(const QString &name, const QStringList &arguments) {
    // Expects one or two arguments, which judgeHttpProxyOption has made sure of. name is the
    // directive, used in refusals; headerName is the header itself.
    QString headerName = arguments.constFirst();
    QString content = arguments.size() == 2 ? arguments.at(1) : QString();
    if (arguments.size() == 1) {
        // Only the first colon splits, so later ones stay in the value: "X-Site: a:b" gives the
        // name "X-Site" and the value "a:b". An index of 0 would mean an empty name and -1 no
        // colon at all; both are refused.
        const qsizetype colon = headerName.indexOf(u':');
        if (colon <= 0)
            return refuseDirective(name, QStringLiteral("a one-word header must read \"Name: value\""));
        content = headerName.mid(colon + 1).trimmed();
        headerName = headerName.left(colon);
    }
    if (!isHeaderName(headerName))
        return refuseDirective(name, QStringLiteral("\"%1\" is not a header name").arg(headerName.left(64)));
    if (isReservedHeader(headerName))
        return refuseDirective(name, QStringLiteral("the header %1 is the host's to send, or carries a "
                                                    "sign-in; this app asks for the proxy's user name and "
                                                    "password itself")
                                         .arg(headerName));
    if (!isHeaderText(content, kMaxHeaderLength))
        return refuseDirective(name, QStringLiteral("the value of the header %1 is empty, too long, or holds "
                                                    "a character a header may not")
                                         .arg(headerName));
    // Each accepted spelling leaves in the same four-word form, so name and value are written back
    // as they were checked, not as one word that openvpn would split again.
    return keep({name, QStringLiteral("CUSTOM-HEADER"), headerName, content});
}

// http-proxy-option VERSION 1.0|1.1, AGENT TEXT, CUSTOM-HEADER ...: what openvpn 2.6 knows.
DirectiveVerdict judgeHttpProxyOption(const QStringList &words) {
    const QString name = words.constFirst();
    // Leaves one or two values after the option. VERSION and AGENT take just one, and a second is
    // needed only for a header given as separate name and content.
    if (words.size() < 3 || words.size() > 4)
        return refuseDirective(name, QStringLiteral("it takes an option and its value"));
    const QString &option = words.at(1);
    const QStringList values = words.mid(2);
    if (option == QLatin1String("VERSION")) {
        if (values.size() != 1 ||
            (values.constFirst() != QLatin1String("1.0") && values.constFirst() != QLatin1String("1.1")))
            return refuseDirective(name, QStringLiteral("VERSION is 1.0 or 1.1"));
        return keep(words);
    }
    if (option == QLatin1String("AGENT")) {
        if (values.size() != 1 || !isHeaderText(values.constFirst(), kMaxAgentLength))
            return refuseDirective(name,
                                   QStringLiteral("AGENT takes one printable text of at most %1 characters")
                                       .arg(kMaxAgentLength));
        return keep(words);
    }
    if (option == QLatin1String("CUSTOM-HEADER") || option == QLatin1String("EXT1") ||
        option == QLatin1String("EXT2"))
        return judgeCustomHeader(name, values);
    return refuseDirective(
        name, QStringLiteral("\"%1\" is not one of VERSION, AGENT, CUSTOM-HEADER").arg(option.left(32)));
}

} // namespace

bool isProxyHost(const QString &host) {
    // The lookahead bounds the whole name to 253 characters, and each label is 1 to 63 characters
    // that neither begins nor ends with a hyphen. A dotted IPv4 address already passes here as
    // labels of digits, so the test below matters for IPv6.
    static const QRegularExpression hostName(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    if (hostName.match(host).hasMatch())
        return true;
    // The character test comes before setAddress so that only hex digits, colons and dots reach
    // it. That leaves out the percent sign of a scope, which names an interface of one machine.
    static const QRegularExpression addressCharacters(QStringLiteral("^[0-9A-Fa-f:.]{2,45}$"));
    QHostAddress address;
    return addressCharacters.match(host).hasMatch() && address.setAddress(host) &&
           address.scopeId().isEmpty();
}

// words must not be empty, since its first word is read unchecked. Names are compared exactly, and
// std::nullopt is neither approval nor refusal: the caller still has to judge the directive.
std::optional<DirectiveVerdict> judgeProxyDirective(const QStringList &words) {
    const QString &name = words.constFirst();
    if (name == QLatin1String("http-proxy"))
        return judgeHttpProxy(words);
    if (name == QLatin1String("socks-proxy"))
        return judgeSocksProxy(words);
    if (name == QLatin1String("http-proxy-option"))
        return judgeHttpProxyOption(words);
    // Refused whatever its arguments are, since naming the credentials is all this directive does.
    if (name == QLatin1String("http-proxy-user-pass"))
        return refuseDirective(name, kAskWithoutFile);
    // openvpn 2.6 reads these and does nothing with them.
    if (name == QLatin1String("http-proxy-retry") || name == QLatin1String("socks-proxy-retry") ||
        name == QLatin1String("http-proxy-timeout"))
        return DirectiveVerdict{
            // The arguments are not checked, because nothing of the line is written.
            Action::Drop, {}, {}, QStringLiteral("dropped \"%1\": openvpn 2.6 ignores it").arg(name)};
    return std::nullopt;
}
