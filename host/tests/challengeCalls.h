#pragma once

// The challenge event and the answer to it, as the tests see them on the host's socket.

#include "channelNames.h"
#include "orderedMap.h"
#include "rawChannelClient.h"

inline bool isChallengeEvent(const channel::OrderedMap &event) {
    return eventType(event) == channel::names::kChallengeEvent;
}

// The argument of answerChallenge: a map with this value as the answer.
inline QVariant answerArgument(const QVariant &answer) {
    return QVariant::fromValue(channel::OrderedMap{{channel::names::kChallengeAnswer.toString(), answer}});
}
