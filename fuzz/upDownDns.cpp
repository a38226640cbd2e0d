// openvpn's up/down report on the management socket, read line by line, and the DNS settings
// read from each finished report. What the reader keeps is bounded; what the settings hold is
// exactly what their own checks accept, within their limits, and the resolvconf record made
// from them has one line per server and one search line, whatever the server's text was.

#include "dns/dnsSettings.h"
#include "dns/resolvconfRecord.h"
#include "dns/upDownReader.h"
#include "fuzzCheck.h"

namespace {

void checkSettings(const ParsedDns &parsed) {
    const DnsSettings &settings = parsed.settings;
    fuzz::check(settings.servers.size() <= kMaxDnsServers, "at most the servers the limit allows");
    fuzz::check(settings.searchDomains.size() + settings.routingDomains.size() <= kMaxDnsDomains,
                "at most the domains the limit allows");
    fuzz::check(!settings.defaultRoute || !settings.servers.isEmpty(), "a default route only with servers");
    for (const QHostAddress &server : settings.servers)
        fuzz::check(dnsServerAddress(server.toString()) == server,
                    "every server is an address the check accepts");
    for (const QStringList *domains : {&settings.searchDomains, &settings.routingDomains}) {
        for (const QString &domain : *domains)
            fuzz::check(dnsDomain(domain) == domain, "every domain is a name the check accepts as it is");
    }
    for (const QString &dropped : parsed.dropped) {
        fuzz::check(dropped.size() < 400, "a dropped value's note is short");
        for (const QChar c : dropped)
            fuzz::check(c.isPrint(), "a dropped value's note is printable");
    }
    const QByteArray record = resolvconf::recordText(settings.servers, settings.searchDomains);
    fuzz::check(record.count('\n') == settings.servers.size() + (settings.searchDomains.isEmpty() ? 0 : 1),
                "the resolvconf record has only its own lines");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    UpDownReader reader;
    const QList<QByteArray> lines = fuzz::copy(data, size).split('\n');
    for (const QByteArray &line : lines) {
        const std::optional<UpDownEvent> event = reader.take(QString::fromUtf8(line));
        if (!event)
            continue;
        fuzz::check(event->environment.size() <= UpDownReader::kMaxVariables,
                    "a report keeps a bounded environment");
        for (const auto &[name, value] : event->environment)
            fuzz::check(name.size() <= UpDownReader::kMaxNameLength &&
                            value.size() <= UpDownReader::kMaxValueLength,
                        "a report keeps bounded variables");
        checkSettings(dnsSettingsFromEnvironment(event->environment));
    }
    return 0;
}
