// The OpenVPN profile rebuild on arbitrary text: never crashes, says why it refuses, and what it
// accepts is short lines openvpn reads as the host meant (no line over 200 bytes, no tag but the
// blocks the host writes) that rebuild to themselves with nothing left to drop or convert.

#include "drivers/openvpnProfile.h"
#include "drivers/openvpnConfigDirectives.h"
#include "drivers/openvpnInlineBlock.h"
#include "drivers/openvpnProxyOptions.h"
#include "drivers/openvpnProxyRoute.h"
#include "fuzzCheck.h"

namespace {

bool isTagTheHostWrites(const QString &line) {
    if (!line.startsWith(u'<') || !line.endsWith(u'>'))
        return false;
    QString tag = line.mid(1, line.size() - 2);
    if (tag.startsWith(u'/'))
        tag.remove(0, 1);
    return tag == QLatin1String("connection") || isAllowedInlineBlock(tag);
}

// A proxy in an accepted config is a host and a port, and openvpn reads no file for it: the
// user name and password come over the management socket or not at all.
void checkProxies(const QString &config) {
    for (const ConfigDirective &directive : configDirectives(config).value_or(QList<ConfigDirective>{})) {
        const bool http = directive.name == QLatin1String("http-proxy");
        const bool socks = directive.name == QLatin1String("socks-proxy");
        fuzz::check(directive.name != QLatin1String("http-proxy-user-pass"), "no proxy credentials file");
        if (!http && !socks)
            continue;
        fuzz::check(directive.arguments.size() >= 2 && isProxyHost(directive.arguments.at(0)),
                    "a proxy is a host and a port");
        if (directive.arguments.size() >= 3) {
            static const QStringList asks{"stdin", "auto", "auto-nct"};
            fuzz::check(asks.contains(directive.arguments.at(2)),
                        "a proxy's credentials never come from a file");
        }
    }
    const ProxyRoute route = readProxyRoute(config);
    for (const std::optional<ProxyQuestion> &proxy : {route.http, route.socks}) {
        if (proxy)
            fuzz::check(isProxyHost(proxy->server) && !proxy->port.isEmpty(),
                        "the proxy asked about is a host");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString profile = QString::fromUtf8(fuzz::bytes(data, size));
    const RebuiltProfile rebuilt = rebuildOpenvpnProfile(profile);
    fuzz::check(rebuilt.config.isEmpty() != rebuilt.refusal.isEmpty(), "either a config or a refusal");
    if (rebuilt.config.isEmpty())
        return 0;
    for (const QString &line : rebuilt.config.split(u'\n')) {
        fuzz::check(line.toUtf8().size() <= kMaxWrittenLineBytes, "no written line over 200 bytes");
        fuzz::check(!line.trimmed().startsWith(u'<') || isTagTheHostWrites(line),
                    "no tag but the known blocks");
        fuzz::check(!line.contains(u'\r'), "no carriage return written");
    }
    checkProxies(rebuilt.config);
    const RebuiltProfile again = rebuildOpenvpnProfile(rebuilt.config);
    fuzz::check(again.refusal.isEmpty(), "a rebuilt config is accepted");
    fuzz::check(again.config == rebuilt.config, "a rebuilt config rebuilds to itself");
    fuzz::check(again.notes.isEmpty(), "a rebuilt config has nothing left to drop or convert");
    return 0;
}
