/*
 * Assembles the management socket's lines into one event: UP or DOWN opens m_pending, ENV lines
 * fill it, and END hands it over and empties it.
 */
#include "upDownReader.h"

#include <QRegularExpression>

namespace {

bool isVariableName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return name.size() <= UpDownReader::kMaxNameLength && pattern.match(name).hasMatch();
}

} // namespace

std::optional<UpDownEvent> UpDownReader::take(const QString &line) {
    if (!isUpDownLine(line))
        return std::nullopt;
    // Skips ">UPDOWN:", and mid(4) below skips "ENV,": ">UPDOWN:ENV,dev=tun0" leaves "dev=tun0".
    const QStringView body = QStringView(line).mid(8);
    if (body == u"UP" || body == u"DOWN") {
        m_pending = UpDownEvent{body == u"UP", {}, 0};
        return std::nullopt;
    }
    if (!m_pending || !body.startsWith(u"ENV,"))
        return std::nullopt;
    const QStringView variable = body.mid(4);
    if (variable == u"END")
        return std::exchange(m_pending, std::nullopt);
    // The first '=' separates, so "a=b=c" has the value "b=c". Without one the name stays empty,
    // fails isVariableName() and is counted as dropped.
    const qsizetype equals = variable.indexOf(u'=');
    const QString name = equals < 0 ? QString() : variable.left(equals).toString();
    const QStringView value = equals < 0 ? QStringView() : variable.mid(equals + 1);
    if (!isVariableName(name) || value.size() > kMaxValueLength ||
        m_pending->environment.size() >= kMaxVariables) {
        ++m_pending->dropped;
        return std::nullopt;
    }
    m_pending->environment.append({name, value.toString()});
    return std::nullopt;
}
