#include "openvpnProxyOptions.h"

std::optional<DirectiveVerdict> judgeProxyDirective(const QStringList &words) {
    static const QStringList names{"http-proxy",       "http-proxy-option",  "http-proxy-user-pass",
                                   "http-proxy-retry", "http-proxy-timeout", "http-proxy-override",
                                   "socks-proxy",      "socks-proxy-retry"};
    const QString &name = words.constFirst();
    if (!names.contains(name))
        return std::nullopt;
    return refuseDirective(name, QStringLiteral("proxies are not supported by this build"));
}
