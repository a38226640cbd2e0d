#pragma once

#include "openvpnDirectiveVerdict.h"

#include <QStringList>

#include <optional>

// The verdict on a profile's proxy options (http-proxy, socks-proxy and their companions);
// std::nullopt for a name that is not a proxy option.
std::optional<DirectiveVerdict> judgeProxyDirective(const QStringList &words);
