/*
 * Rebuilds a server's profile into a fresh config, or refuses it with one reason.
 * rebuildOpenvpnProfile checks the text as a whole and splits it into lines; ProfileReader then
 * takes each line as block content, a tag or a directive. Directives are split into words, judged
 * by judgeDirective and written back from the verdict's words; inline blocks are collected until
 * their closing tag and rebuilt in one go. An empty string from a reading step means the line was
 * taken, and the first non-empty one ends the work. A reader keeps state between lines, so each
 * profile needs a new one.
 */
#include "openvpnProfile.h"

#include "openvpnDirectiveVerdict.h"
#include "openvpnInlineBlock.h"

#include <QRegularExpression>

namespace {

// Starts from a new result, so notes and config lines gathered before the refusal are not returned
// with it.
RebuiltProfile refused(const QString &why) {
    RebuiltProfile result;
    result.refusal = why;
    return result;
}

// The plus sign makes an empty word not plain, so it is written as "" and does not vanish. Blanks,
// quotes, backslashes, "#" and ";" are not in the set either, which puts such words in quotes.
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
        // Backslashes are doubled before quotes are escaped. The other way round, the backslash
        // added for a quote would itself be doubled. The word a"b comes out as "a\"b".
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
        // DEL lies above the range tested before it, so it needs its own test.
        if (c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

// Splits a line by openvpn's quoting rules. A blank or comment line gives an empty list, and an
// open quote or a trailing backslash gives nullopt. Quoted and bare pieces that touch form one
// word: a"b c"d is the single word ab cd.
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
        // A comment starts only where a word could start. In "remote vpn#1 # main" the first "#"
        // belongs to the word vpn#1, and the second ends the line.
        if (!inWord && (c == u'#' || c == u';'))
            break;
        // Set before the quotes are read, so that "" counts as a word although it adds no
        // characters.
        inWord = true;
        if (c == u'"') {
            // Leaves i on the closing quote, and the outer loop then steps past it. A backslash in
            // here takes the next character as it is, so \" does not end the word.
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
            // Between single quotes a backslash is an ordinary character, so the next single quote
            // is the end.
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

namespace {

// Reads the profile a line at a time and writes the fresh config as it goes.
class ProfileReader {
public:
    RebuiltProfile read(const QStringList &lines);

private:
    // Each returns the refusal, empty when the line was taken.
    QString readLine(int number, const QString &line);
    QString readBlockLine(int number, const QString &line);
    QString readTag(int number, const QString &tag);
    QString readDirective(int number, QStringList words);
    QString write(int number, const QString &line);

    RebuiltProfile m_result;
    QStringList m_out;
    QString m_blockTag; // non-empty inside an inline block
    // Lines keep their number in the profile, so that a problem found when the block is rebuilt
    // can point at the right one.
    QList<ProfileLine> m_blockBody;
    bool m_inConnection = false;
    int m_connectionBlocks = 0;
};

QString atLine(int number, const QString &what) {
    return QStringLiteral("line %1: %2").arg(number).arg(what);
}

// openvpn ends a block at any line that starts, after blanks, with the closing tag; the host
// wants nothing after it.
std::optional<bool> closesBlock(const QString &line, const QString &tag) {
    // Three answers: false for an ordinary line, true for the closing tag alone, nullopt for the
    // closing tag with more behind it. Callers must test for nullopt first and then read the
    // value.
    const QString closing = QStringLiteral("</%1>").arg(tag);
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(closing))
        return false;
    if (trimmed != closing)
        return std::nullopt;
    return true;
}

RebuiltProfile ProfileReader::read(const QStringList &lines) {
    for (int number = 1; number <= lines.size(); ++number) {
        const QString refusal = readLine(number, lines.at(number - 1));
        if (!refusal.isEmpty())
            return refused(refusal);
    }
    if (!m_blockTag.isEmpty())
        return refused(QStringLiteral("the <%1> block is not closed").arg(m_blockTag));
    if (m_inConnection)
        return refused(QStringLiteral("a <connection> block is not closed"));
    m_result.config = m_out.join(u'\n') + u'\n';
    return m_result;
}

QString ProfileReader::readLine(int number, const QString &rawLine) {
    // Counted in UTF-8 bytes, not characters, and before the carriage return is removed: "é"
    // counts as two.
    const qsizetype bytes = rawLine.toUtf8().size();
    if (bytes > kMaxProfileLineBytes)
        return atLine(number,
                      QStringLiteral("the line is %1 bytes long, more than the %2 openvpn reads as one line")
                          .arg(bytes)
                          .arg(kMaxProfileLineBytes));
    QString line = rawLine;
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (line.contains(u'\r'))
        return atLine(number, QStringLiteral("a carriage return inside the line"));
    // Has to come before the line is split into words, because the content of a block is not made
    // of directives.
    if (!m_blockTag.isEmpty())
        return readBlockLine(number, line);

    if (m_inConnection) {
        const std::optional<bool> closes = closesBlock(line, QStringLiteral("connection"));
        if (!closes)
            return atLine(number, QStringLiteral("text after </connection>"));
        if (*closes) {
            m_inConnection = false;
            return write(number, QStringLiteral("</connection>"));
        }
    }
    if (line.trimmed().startsWith(QLatin1String("</")))
        return atLine(number, QStringLiteral("a closing tag without its block"));
    std::optional<QStringList> words = splitProfileLine(line);
    if (!words)
        return atLine(number, QStringLiteral("an unterminated quote or escape"));
    if (words->isEmpty())
        return {};
    QString &name = words->first();
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    // openvpn opens a block at any line that reads as one word in angle brackets, quoted or
    // after "--" too; the host takes only the plain form and refuses whatever else looks like a tag.
    if (name.startsWith(u'<')) {
        // The comparison with the trimmed line is what catches quoted tags and "--<ca>": after
        // splitting and stripping, their name is <ca> too, but the line is not.
        if (words->size() != 1 || !name.endsWith(u'>') || line.trimmed() != name)
            return atLine(number,
                          QStringLiteral("a tag written in a form the host does not read (quoted, after "
                                         "\"--\", or with more on the line)"));
        return readTag(number, name.mid(1, name.size() - 2));
    }
    return readDirective(number, *words);
}

QString ProfileReader::readBlockLine(int number, const QString &line) {
    const std::optional<bool> closes = closesBlock(line, m_blockTag);
    if (!closes)
        return atLine(number, QStringLiteral("text after </%1>").arg(m_blockTag));
    if (!*closes) {
        if (line.trimmed().startsWith(u'<'))
            return atLine(number, QStringLiteral("a tag inside the <%1> block").arg(m_blockTag));
        m_blockBody << ProfileLine{number, line};
        return {};
    }
    // Nothing of the block is written until its closing tag arrives and the whole body has been
    // accepted.
    const RebuiltBlock block = rebuildInlineBlock(m_blockTag, m_blockBody, number);
    if (!block.problem.isEmpty())
        return atLine(block.problemLine,
                      QStringLiteral("in the <%1> block, %2").arg(m_blockTag, block.problem));
    m_out << QStringLiteral("<%1>").arg(m_blockTag) << block.lines << QStringLiteral("</%1>").arg(m_blockTag);
    m_blockTag.clear();
    m_blockBody.clear();
    return {};
}

QString ProfileReader::readTag(int number, const QString &tag) {
    // Handled before inlineBlockRefusal, since the option table refuses "connection". Its lines
    // are ordinary directives, so only a flag is set and they keep going through readDirective.
    if (tag == QLatin1String("connection")) {
        if (m_inConnection)
            return atLine(number, QStringLiteral("<connection> blocks do not nest"));
        if (++m_connectionBlocks > kMaxConnectionBlocks)
            return QStringLiteral("more than %1 <connection> blocks").arg(kMaxConnectionBlocks);
        m_inConnection = true;
        return write(number, QStringLiteral("<connection>"));
    }
    if (const QString refusal = inlineBlockRefusal(tag); !refusal.isEmpty())
        return atLine(
            number, QStringLiteral("the profile's <%1> block is not allowed: %2").arg(tag.left(64), refusal));
    if (m_inConnection)
        return atLine(number, QStringLiteral("an inline <%1> block inside <connection>").arg(tag));
    m_blockTag = tag;
    return {};
}

QString ProfileReader::readDirective(int number, QStringList words) {
    // Both "" and a lone "--" end up as an empty name.
    if (words.constFirst().isEmpty())
        return atLine(number, QStringLiteral("a directive without a name"));
    if (words.size() > kMaxDirectiveArguments + 1)
        return atLine(number, QStringLiteral("more than %1 arguments").arg(kMaxDirectiveArguments));
    const DirectiveVerdict verdict = judgeDirective(words);
    if (verdict.action == DirectiveVerdict::Action::Refuse)
        return atLine(number, verdict.reason);
    // Comes before the test for Drop, so a dropped line still leaves its note.
    if (!verdict.note.isEmpty())
        m_result.notes << atLine(number, verdict.note);
    if (verdict.action == DirectiveVerdict::Action::Drop)
        return {};
    if (verdict.words.constFirst() == QLatin1String("remote"))
        m_result.hasRemote = true;
    return write(number, formatLine(verdict.words));
}

// The limit is tested again here because quoting and escaping can make a line longer than it was
// in the profile.
QString ProfileReader::write(int number, const QString &line) {
    if (line.toUtf8().size() > kMaxWrittenLineBytes)
        return atLine(number, QStringLiteral("the line would be longer than %1 bytes when written back")
                                  .arg(kMaxWrittenLineBytes));
    m_out << line;
    return {};
}

} // namespace

RebuiltProfile rebuildOpenvpnProfile(const QString &profile) {
    if (profile.toUtf8().size() > kMaxProfileBytes)
        return refused(QStringLiteral("the profile is larger than %1 bytes").arg(kMaxProfileBytes));
    if (hasControlCharacters(profile))
        return refused(QStringLiteral("the profile holds control characters"));
    QString text = profile;
    // Removed before the split, or the mark would become part of the first directive's name.
    const bool byteOrderMark = text.startsWith(QChar(0xfeff));
    if (byteOrderMark)
        text.remove(0, 1);
    QStringList lines = text.split(u'\n');
    if (lines.size() > kMaxProfileLines)
        return refused(QStringLiteral("the profile has more than %1 lines").arg(kMaxProfileLines));
    RebuiltProfile rebuilt = ProfileReader().read(lines);
    if (byteOrderMark && rebuilt.refusal.isEmpty())
        rebuilt.notes.prepend(QStringLiteral("dropped the byte order mark at the start"));
    return rebuilt;
}
