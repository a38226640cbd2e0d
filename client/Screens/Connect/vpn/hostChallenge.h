#pragma once

#include "eventMessage.h"

#include <QString>

// A one-time code the host asks for while the tunnel comes up: the server's prompt, shown as
// given, and whether the answer may be shown as it is typed.
struct HostChallenge {
    // The longest prompt taken, in UTF-16 units; a longer one is refused rather than cut.
    static constexpr qsizetype kMaxTextLength = 512;
    // The longest answer the host takes, in UTF-8 bytes.
    static constexpr qsizetype kMaxAnswerBytes = 255;

    QString text;
    bool echo = false;

    // From a "challenge" event. Throws EventFormatError when "text" is missing, longer than
    // kMaxTextLength or holds a control or format character, or when "echo" is anything but "true" or
    // "false".
    static HostChallenge fromEvent(const EventMessage &event);
    // Whether the host takes this answer: not empty, at most kMaxAnswerBytes, no control character.
    // The host refuses any other with INVALID_ARGUMENT, so it is not sent.
    static bool answerFits(const QString &answer);

    friend bool operator==(const HostChallenge &, const HostChallenge &) = default;
};
