/*
 * Tests UTF-16 units by Unicode category until one matches; an empty text never does.
 */
#include "controlText.h"

#include <algorithm>

bool holdsControl(const QString &text, bool formatToo) {
    return std::any_of(text.cbegin(), text.cend(), [formatToo](QChar c) {
        return c.category() == QChar::Other_Control || (formatToo && c.category() == QChar::Other_Format);
    });
}
