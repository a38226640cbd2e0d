/*
 * Rewrites text one code point at a time, so that escaping and cutting are decided together. Each
 * code point becomes a piece, either itself or its escape, and a piece is added whole or not at
 * all.
 */
#include "logText.h"

#include <algorithm>

namespace {

const QString kCutMark = QStringLiteral("…");

bool needsEscape(char32_t codePoint) {
    // Escaped as well, so that a backslash followed by n in the text can be told from a real line
    // feed.
    if (codePoint == u'\\')
        return true;
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(char32_t codePoint) {
    switch (codePoint) {
    case u'\\':
        return QStringLiteral("\\\\");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (codePoint < 0x100)
        return QStringLiteral("\\x%1").arg(uint(codePoint), 2, 16, QLatin1Char('0'));
    if (codePoint <= 0xffff)
        return QStringLiteral("\\u%1").arg(uint(codePoint), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(codePoint), 8, 16, QLatin1Char('0'));
}

} // namespace

QString oneLogLine(QStringView text, qsizetype maxLength) {
    QString line;
    line.reserve(std::min(text.size(), maxLength) + 1);
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character; a lone half is escaped on its own.
        char32_t codePoint = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const QString piece = needsEscape(codePoint) ? escaped(codePoint) : text.mid(i, width).toString();
        // Room for the mark is held back unless this piece is the last and fits. With maxLength
        // 10, ten plain letters pass whole, while eleven give nine letters and the mark.
        if (line.size() + piece.size() > maxLength - kCutMark.size() &&
            (line.size() + piece.size() > maxLength || i + width < text.size())) {
            line += kCutMark;
            return line;
        }
        line += piece;
        i += width;
    }
    return line;
}
