#pragma once

#include "openvpnAllowlist.h"

#include <optional>

// Options ordinary company profiles carry that change nothing the host controls: dropped with a
// note, or read as the allowed option they stand for (ncp-ciphers, ns-cert-type server, setenv
// opt). std::nullopt when the directive is none of these.
std::optional<DirectiveVerdict> judgeToleratedDirective(const QStringList &words);
