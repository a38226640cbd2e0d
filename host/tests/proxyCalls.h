#pragma once

// The proxyCredentials event and the answer to it, as the tests see them on the host's socket.

#include "channelNames.h"
#include "orderedMap.h"
#include "rawChannelClient.h"

inline bool isProxyCredentialsEvent(const channel::OrderedMap &event) {
    return eventType(event) == channel::names::kProxyCredentialsEvent;
}

// The argument of answerProxyCredentials.
inline QVariant proxyAnswer(const QVariant &username, const QVariant &password) {
    return QVariant::fromValue(channel::OrderedMap{{channel::names::kProxyUsername.toString(), username},
                                                   {channel::names::kProxyPassword.toString(), password}});
}

inline QString proxyKey(const channel::OrderedMap &event, QLatin1StringView key) {
    return event.value(key.toString()).toString();
}
