/*
 * Sorts one line from openvpn's management socket into a ManagementLine by its prefix and picks
 * out the fields its kind carries. parseManagementLine checks the length and dispatches, handing
 * the STATE, PASSWORD, BYTECOUNT and LOG bodies to a helper each. A malformed body gives nullopt,
 * while a line with an unknown prefix comes back as Other. quoteManagementArgument serves the
 * opposite direction, preparing text for a command. No state is kept between calls.
 */
#include "managementLine.h"

#include <QRegularExpression>

namespace {

using Kind = ManagementLine::Kind;

ManagementLine make(Kind kind, const QString &text = {}) {
    ManagementLine line;
    line.kind = kind;
    line.text = text;
    return line;
}

std::optional<quint64> counter(const QString &text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    bool inRange = false;
    const quint64 value = text.toULongLong(&inRange);
    // toULongLong alone would also take surrounding blanks or a plus sign, so the pattern has to
    // match too. Twenty digits can still exceed 18446744073709551615, the largest quint64, and
    // inRange catches that.
    if (!digits.match(text).hasMatch() || !inRange)
        return std::nullopt;
    return value;
}

std::optional<ManagementLine> parseState(const QString &body) {
    const QStringList fields = body.split(u',');
    if (fields.size() < 2 || fields.at(1).isEmpty())
        return std::nullopt;
    ManagementLine line = make(Kind::State, fields.size() > 2 ? fields.at(2) : QString());
    line.name = fields.at(1);
    return line;
}

bool isProxyRealm(const QString &realm) {
    return realm == kHttpProxyRealm || realm == kSocksProxyRealm;
}

std::optional<ManagementLine> parsePassword(const QString &body) {
    static const QRegularExpression need(QStringLiteral("^Need '([^']{1,64})' "));
    static const QRegularExpression failed(QStringLiteral("^Verification Failed: '([^']{1,64})'"));
    if (const QRegularExpressionMatch match = need.match(body); match.hasMatch()) {
        const QString realm = match.captured(1);
        // A proxy is asked for a user name and a password, and for nothing else.
        if (isProxyRealm(realm) && body.mid(match.capturedEnd()) != QLatin1String("username/password"))
            return std::nullopt;
        ManagementLine line =
            make(isProxyRealm(realm) ? Kind::ProxyPasswordNeeded : Kind::PasswordNeeded, body);
        line.realm = realm;
        return line;
    }
    if (const QRegularExpressionMatch match = failed.match(body); match.hasMatch()) {
        const QString realm = match.captured(1);
        ManagementLine line =
            make(isProxyRealm(realm) ? Kind::ProxyPasswordFailed : Kind::PasswordFailed, body);
        line.realm = realm;
        return line;
    }
    // Neither form matched, so the text is the body alone; an Other made by parseManagementLine
    // holds the whole line.
    return make(Kind::Other, body);
}

std::optional<ManagementLine> parseByteCount(const QString &body) {
    const QStringList fields = body.split(u',');
    if (fields.size() != 2)
        return std::nullopt;
    const std::optional<quint64> in = counter(fields.at(0));
    const std::optional<quint64> out = counter(fields.at(1));
    if (!in || !out)
        return std::nullopt;
    ManagementLine line = make(Kind::ByteCount);
    line.bytesIn = *in;
    line.bytesOut = *out;
    return line;
}

std::optional<ManagementLine> parseLog(const QString &body) {
    const qsizetype first = body.indexOf(u',');
    const qsizetype second = first < 0 ? -1 : body.indexOf(u',', first + 1);
    if (second < 0)
        return std::nullopt;
    // Only the first two commas separate fields, so those in the message survive: 17,I,a,b gives
    // a,b.
    return make(Kind::Log, body.mid(second + 1));
}

} // namespace

std::optional<ManagementLine> parseManagementLine(const QString &line) {
    if (line.size() > kMaxManagementLineLength)
        return std::nullopt;
    if (line.startsWith(QLatin1String("SUCCESS:")))
        return make(Kind::Success, line.mid(8).trimmed());
    if (line.startsWith(QLatin1String("ERROR:")))
        return make(Kind::Error, line.mid(6).trimmed());
    if (!line.startsWith(u'>'))
        return make(Kind::Other, line);
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return make(Kind::Other, line);
    const QStringView type = QStringView(line).mid(1, colon - 1);
    const QString body = line.mid(colon + 1);
    if (type == u"STATE")
        return parseState(body);
    if (type == u"HOLD")
        return make(Kind::Hold, body);
    if (type == u"PASSWORD")
        return parsePassword(body);
    if (type == u"BYTECOUNT")
        return parseByteCount(body);
    if (type == u"LOG")
        return parseLog(body);
    if (type == u"FATAL")
        return make(Kind::Fatal, body);
    if (type == u"INFO")
        return make(Kind::Info, body);
    // The whole line is kept, so the caller can still read the type, as in >UPDOWN:ENV lines.
    return make(Kind::Other, line);
}

std::optional<QString> quoteManagementArgument(const QString &text) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}
