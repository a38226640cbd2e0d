#pragma once

#include <QString>

// Whether a text holds a control character (a line break, a tab, a NUL) or, with formatToo, also a
// format character (a direction override, a zero-width joiner), which could hide or reorder what a
// user reads.
bool holdsControl(const QString &text, bool formatToo);
