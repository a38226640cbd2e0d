// The system's resolv.conf as the host reads it before it points the system's resolver at its
// forwarder, and the forwarder's command line made from what was read: what is kept is exactly
// what its own checks accept, within their limits, and no value becomes an option of its own.

#include "dns/resolvConf.h"
#include "dns/forwarderArguments.h"
#include "fuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const ResolvConf conf = parseResolvConf(fuzz::copy(data, size));
    fuzz::check(conf.nameservers.size() <= kMaxDnsServers, "at most the name servers the limit allows");
    fuzz::check(conf.searchDomains.size() <= kMaxDnsDomains, "at most the search domains the limit allows");
    for (const QHostAddress &server : conf.nameservers)
        fuzz::check(localResolverAddress(server.toString()) == server, "every server passes the check");
    for (const QString &domain : conf.searchDomains)
        fuzz::check(dnsDomain(domain) == domain, "every search domain passes the check as it is");
    for (const QString &dropped : conf.dropped) {
        fuzz::check(dropped.size() < 200, "a dropped value's note is short");
        for (const QChar c : dropped)
            fuzz::check(c.isPrint(), "a dropped value's note is printable");
    }
    DnsSettings tunnel;
    tunnel.servers = {QHostAddress(QStringLiteral("10.232.0.1"))};
    tunnel.searchDomains = conf.searchDomains;
    const QStringList arguments =
        forwarderArguments({QHostAddress(QStringLiteral("127.79.71.53")), tunnel, conf.nameservers});
    const qsizetype fixed = forwarderArguments({QHostAddress(QStringLiteral("127.79.71.53")), {}, {}}).size();
    for (qsizetype i = fixed; i < arguments.size(); ++i)
        fuzz::check(arguments.at(i).startsWith(QLatin1String("--server=")) &&
                        !arguments.at(i).contains(u' ') && arguments.at(i).count(u'/') <= 2,
                    "every other argument is one --server option");
    return 0;
}
