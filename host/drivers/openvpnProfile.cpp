#include "openvpnProfile.h"

#include "openvpnAllowlist.h"

#include <QRegularExpression>

namespace {

RebuiltProfile refused(const QString &why) {
    RebuiltProfile result;
    result.refusal = why;
    return result;
}

bool isPlainWord(const QString &word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._:/@+=,!-]+$"));
    return plain.match(word).hasMatch();
}

// One line openvpn reads back as exactly these words.
QString formatLine(const QStringList &words) {
    QStringList out;
    for (const QString &word : words) {
        if (isPlainWord(word)) {
            out << word;
            continue;
        }
        QString escaped = word;
        escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
        out << u'"' + escaped + u'"';
    }
    return out.join(u' ');
}

// Only text a config may hold: printable characters, tabs and line ends.
bool hasControlCharacters(const QString &text) {
    for (QChar c : text) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return true;
        if (c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

std::optional<QStringList> splitProfileLine(const QString &line) {
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u' ' || c == u'\t') {
            if (inWord)
                words << std::exchange(word, {});
            inWord = false;
            continue;
        }
        if (!inWord && (c == u'#' || c == u';'))
            break;
        inWord = true;
        if (c == u'"') {
            for (++i;; ++i) {
                if (i >= line.size())
                    return std::nullopt;
                QChar q = line.at(i);
                if (q == u'"')
                    break;
                if (q == u'\\') {
                    if (++i >= line.size())
                        return std::nullopt;
                    q = line.at(i);
                }
                word += q;
            }
        } else if (c == u'\'') {
            const qsizetype end = line.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += line.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == u'\\') {
            if (++i >= line.size())
                return std::nullopt;
            word += line.at(i);
        } else {
            word += c;
        }
    }
    if (inWord)
        words << word;
    return words;
}

RebuiltProfile rebuildOpenvpnProfile(const QString &profile) {
    if (profile.toUtf8().size() > kMaxProfileBytes)
        return refused(QStringLiteral("the profile is larger than %1 bytes").arg(kMaxProfileBytes));
    if (hasControlCharacters(profile))
        return refused(QStringLiteral("the profile holds control characters"));
    const QStringList lines = profile.split(u'\n');
    if (lines.size() > kMaxProfileLines)
        return refused(QStringLiteral("the profile has more than %1 lines").arg(kMaxProfileLines));

    static const QRegularExpression openTag(QStringLiteral("^<([a-z0-9-]{1,40})>$"));
    RebuiltProfile result;
    QStringList out;
    QString inlineTag; // non-empty inside an inline block
    bool inConnection = false;
    int connectionBlocks = 0;
    for (int number = 1; number <= lines.size(); ++number) {
        QString line = lines.at(number - 1);
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.size() > kMaxProfileLineLength)
            return refused(QStringLiteral("line %1 is longer than %2 characters")
                               .arg(number)
                               .arg(kMaxProfileLineLength));
        const QString trimmed = line.trimmed();

        if (!inlineTag.isEmpty()) {
            out << trimmed;
            if (trimmed == QStringLiteral("</%1>").arg(inlineTag))
                inlineTag.clear();
            else if (trimmed.startsWith(u'<'))
                return refused(
                    QStringLiteral("line %1: a tag inside the <%2> block").arg(number).arg(inlineTag));
            continue;
        }
        if (trimmed.startsWith(u'<')) {
            if (trimmed == QLatin1String("</connection>") && inConnection) {
                inConnection = false;
                out << trimmed;
                continue;
            }
            const QRegularExpressionMatch match = openTag.match(trimmed);
            if (!match.hasMatch())
                return refused(QStringLiteral("line %1: a malformed or unexpected tag").arg(number));
            const QString tag = match.captured(1);
            if (tag == QLatin1String("connection")) {
                if (inConnection)
                    return refused(QStringLiteral("line %1: <connection> blocks do not nest").arg(number));
                if (++connectionBlocks > kMaxConnectionBlocks)
                    return refused(
                        QStringLiteral("more than %1 <connection> blocks").arg(kMaxConnectionBlocks));
                inConnection = true;
            } else if (!isAllowedInlineBlock(tag)) {
                return refused(QStringLiteral("the profile's <%1> block is not allowed").arg(tag));
            } else if (inConnection) {
                return refused(
                    QStringLiteral("line %1: an inline <%2> block inside <connection>").arg(number).arg(tag));
            } else {
                inlineTag = tag;
            }
            out << trimmed;
            continue;
        }

        std::optional<QStringList> words = splitProfileLine(line);
        if (!words)
            return refused(QStringLiteral("line %1: an unterminated quote or escape").arg(number));
        if (words->isEmpty())
            continue;
        QString &name = words->first();
        if (name.startsWith(QLatin1String("--")))
            name.remove(0, 2);
        if (name.isEmpty())
            return refused(QStringLiteral("line %1: a directive without a name").arg(number));
        if (words->size() > kMaxDirectiveArguments + 1)
            return refused(
                QStringLiteral("line %1: more than %2 arguments").arg(number).arg(kMaxDirectiveArguments));
        const DirectiveVerdict verdict = judgeDirective(*words);
        if (verdict.action == DirectiveVerdict::Action::Refuse)
            return refused(verdict.reason);
        if (verdict.action == DirectiveVerdict::Action::Keep)
            out << formatLine(verdict.words);
        if (name == QLatin1String("remote"))
            result.hasRemote = true;
    }
    if (!inlineTag.isEmpty())
        return refused(QStringLiteral("the <%1> block is not closed").arg(inlineTag));
    if (inConnection)
        return refused(QStringLiteral("a <connection> block is not closed"));
    result.config = out.join(u'\n') + u'\n';
    return result;
}
