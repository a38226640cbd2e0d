#pragma once

#include <QString>
#include <QStringView>

// The most characters of outside text one line of the host's log (or one log event) carries.
inline constexpr qsizetype kMaxLogTextLength = 1000;

// Outside text (a peer's, a profile's, openvpn's) made fit for one line of the host's log: every
// character that could break or disguise the line (controls including CR, LF, TAB and ESC, the
// Unicode line and paragraph separators, bidi and other format characters, lone surrogates) and
// the backslash itself are written as visible escapes (\n, \r, \t, \\, \xHH, \uHHHH), and the
// result is cut at maxLength characters, at an escape's edge, with "…" marking the cut.
QString oneLogLine(QStringView text, qsizetype maxLength = kMaxLogTextLength);
