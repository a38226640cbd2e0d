/*
 * Turns dotted version texts into lists of numbers and compares such lists part by part, so that
 * 24.10 is newer than 24.9.
 */
#include "versionNumber.h"

#include <QRegularExpression>

namespace versionNumber {

std::optional<QList<int>> parse(const QString &text) {
    // Six digits keep a part at 999999 or less, well within an int.
    static const QRegularExpression pattern(QStringLiteral(R"(^\d{1,6}(\.\d{1,6}){0,3}$)"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    QList<int> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        parts.append(part.toInt());
    }
    return parts;
}

int compare(const QList<int> &a, const QList<int> &b) {
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // A part past the end counts as 0: 24.1 against 24.1.1 ties twice, then 0 is less than 1
        // and the result is -1.
        const int left = i < a.size() ? a[i] : 0;
        const int right = i < b.size() ? b[i] : 0;
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    return 0;
}

} // namespace versionNumber
