#include "hostChallenge.h"

#include "channelNames.h"
#include "controlText.h"

HostChallenge HostChallenge::fromEvent(const EventMessage &event) {
    if (!event.text)
        throw EventFormatError("challenge event has no \"text\"");
    if (event.text->size() > kMaxTextLength)
        throw EventFormatError("challenge text is longer than " + std::to_string(kMaxTextLength));
    // A prompt is one line of the server's; a control or format character (a line break, a
    // direction override) could only hide or reorder what the user reads.
    if (holdsControl(*event.text, true))
        throw EventFormatError("challenge text holds a control character");

    HostChallenge challenge;
    challenge.text = *event.text;
    if (event.echo == channel::names::kTrue)
        challenge.echo = true;
    else if (event.echo != channel::names::kFalse)
        throw EventFormatError("challenge \"echo\" is neither \"true\" nor \"false\"");
    return challenge;
}

bool HostChallenge::answerFits(const QString &answer) {
    return !answer.isEmpty() && answer.toUtf8().size() <= kMaxAnswerBytes && !holdsControl(answer, false);
}
