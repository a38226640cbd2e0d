#pragma once

#include "eventMessage.h"

#include <QString>

// A one-time code the host asks for while the tunnel comes up: the server's prompt, shown as
// given, and whether the answer may be shown as it is typed.
struct HostChallenge {
    // The longest prompt taken, in UTF-16 units; a longer one is refused rather than cut.
    static constexpr qsizetype kMaxTextLength = 512;

    QString text;
    bool echo = false;

    // From a "challenge" event. Throws EventFormatError when "text" is missing, longer than
    // kMaxTextLength or holds a control or format character, or when "echo" is anything but "true" or "false".
    static HostChallenge fromEvent(const EventMessage &event);

    friend bool operator==(const HostChallenge &, const HostChallenge &) = default;
};
