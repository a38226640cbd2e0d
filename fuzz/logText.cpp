// The host's escaping of outside text for its log: whatever comes in leaves as one bounded line
// of visible characters that reads back, escape by escape, as the text that came in.

#include "logText.h"
#include "fuzzCheck.h"

#include <QString>

#include <optional>

namespace {

bool staysAsIs(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

std::optional<char32_t> hexValue(QStringView digits) {
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? std::optional<char32_t>(value) : std::nullopt;
}

// The text the escapes stand for; std::nullopt for an escape oneLogLine never writes.
std::optional<QString> unescape(QStringView line) {
    QString text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != u'\\') {
            text += line.at(i);
            continue;
        }
        if (++i >= line.size())
            return std::nullopt;
        const QChar kind = line.at(i);
        if (kind == u'\\' || kind == u'n' || kind == u'r' || kind == u't') {
            text += kind == u'\\' ? u'\\' : kind == u'n' ? u'\n' : kind == u'r' ? u'\r' : u'\t';
            continue;
        }
        const qsizetype digits = kind == u'x' ? 2 : kind == u'u' ? 4 : kind == u'U' ? 8 : 0;
        if (digits == 0 || i + digits >= line.size())
            return std::nullopt;
        const std::optional<char32_t> value = hexValue(line.mid(i + 1, digits));
        if (!value)
            return std::nullopt;
        if (*value > 0xffff)
            text += QString::fromUcs4(&*value, 1);
        else
            text += QChar(char16_t(*value));
        i += digits;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks a small bound, so that cuts land everywhere; the rest is the text,
    // as UTF-8 and as raw UTF-16 (lone surrogates included).
    const qsizetype bound = 1 + data[0] % 64;
    const QByteArrayView rest = fuzz::bytes(data + 1, size - 1);
    const QString fromUtf8 = QString::fromUtf8(rest);
    const QString fromUtf16(reinterpret_cast<const QChar *>(rest.data()), rest.size() / 2);
    for (const QString &text : {fromUtf8, fromUtf16}) {
        for (const qsizetype maxLength : {bound, kMaxLogTextLength}) {
            const QString line = oneLogLine(text, maxLength);
            fuzz::check(line.size() <= std::max<qsizetype>(maxLength, 1), "the line is bounded");
            for (qsizetype i = 0; i < line.size(); ++i) {
                char32_t codePoint = line.at(i).unicode();
                if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
                    codePoint = QChar::surrogateToUcs4(line.at(i), line.at(i + 1)), ++i;
                fuzz::check(staysAsIs(codePoint), "no control, separator or format character is left");
            }
            const bool cut = line != oneLogLine(text, text.size() * 10 + 1);
            fuzz::check(!cut || line.endsWith(QStringLiteral("…")), "a cut is marked");
            const QStringView kept = cut ? QStringView(line).chopped(1) : QStringView(line);
            const std::optional<QString> readBack = unescape(kept);
            fuzz::check(readBack.has_value(), "every escape is one the reader knows");
            fuzz::check(cut ? text.startsWith(*readBack) : *readBack == text,
                        "the line reads back as the text (or its start, when cut)");
        }
    }
    return 0;
}
