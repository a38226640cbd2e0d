/*
 * Turns the environment reported for a tunnel into a checked list of DNS servers and domains, with
 * a note for values it had to leave out. One of two readers is chosen by whether the newer
 * variables are present; each sorts its input by number and feeds a shared collector, which
 * validates, limits and removes duplicates. The default route is settled last, because it depends
 * on whether any server survived. The address and domain checks are also usable on their own, and
 * both return nothing for unusable text.
 */
#include "dnsSettings.h"

#include <QRegularExpression>

#include <map>

namespace {

constexpr qsizetype kMaxDomainLength = 253;
constexpr qsizetype kMaxQuotedLength = 64;
constexpr int kDefaultDnsPort = 53;

// The server's text in the log: short, and without anything that could break a line.
QString quoted(const QString &text) {
    // The cut is made before the replacement, so at most 64 characters of the value are copied
    // however long it is; the dots then show that something is missing.
    QString safe;
    for (const QChar c : text.left(kMaxQuotedLength))
        safe += c.isPrint() ? c : QChar(u'?');
    return u'"' + safe + (text.size() > kMaxQuotedLength ? QStringLiteral("...\"") : QStringLiteral("\""));
}

// name = prefix + number (+ suffix): the number, 1 to 9999.
std::optional<int> numberAfter(const QString &name, QLatin1StringView prefix) {
    if (!name.startsWith(prefix))
        return std::nullopt;
    // With the prefix "foreign_option_", "foreign_option_12" gives 12, while endings such as "0",
    // "012" or "12a" give nothing. Four digits at most also mean that toInt cannot overflow.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,3}$"));
    const QString rest = name.mid(prefix.size());
    if (!digits.match(rest).hasMatch())
        return std::nullopt;
    return rest.toInt();
}

// The dns_server_N_KIND_M variables: N, KIND and M.
struct ServerVariable {
    int server = 0;
    QString kind;
    int index = 0;
};

std::optional<ServerVariable> serverVariable(const QString &name) {
    // Variables of other kinds do not match and are passed over without a note. The limits on both
    // numbers are those of numberAfter.
    static const QRegularExpression pattern(
        QStringLiteral("^dns_server_([1-9][0-9]{0,3})_(address|port|resolve_domain)_([1-9][0-9]{0,3})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return ServerVariable{match.captured(1).toInt(), match.captured(2), match.captured(3).toInt()};
}

// Gathers results for both readers, so the limits and the duplicate check hold across everything
// one environment contains. Calls must come in order of preference: the earliest values fill the
// lists and later ones are dropped once a limit is reached.
class Collector {
public:
    void addServer(const QString &text, const QString &from) {
        const std::optional<QHostAddress> address = dnsServerAddress(text);
        if (!address)
            m_parsed.dropped << QStringLiteral("%1 %2: not a DNS server address").arg(from, quoted(text));
        else if (m_parsed.settings.servers.size() >= kMaxDnsServers)
            m_parsed.dropped
                << QStringLiteral("%1 %2: more than %3 servers").arg(from, quoted(text)).arg(kMaxDnsServers);
        else if (!m_parsed.settings.servers.contains(*address))
            m_parsed.settings.servers << *address;
    }
    void addDomain(const QString &text, const QString &from, bool routingOnly) {
        const std::optional<QString> domain = dnsDomain(text);
        DnsSettings &settings = m_parsed.settings;
        if (!domain)
            m_parsed.dropped << QStringLiteral("%1 %2: not a domain name").arg(from, quoted(text));
        else if (settings.searchDomains.size() + settings.routingDomains.size() >= kMaxDnsDomains)
            m_parsed.dropped
                << QStringLiteral("%1 %2: more than %3 domains").arg(from, quoted(text)).arg(kMaxDnsDomains);
        else if (!settings.searchDomains.contains(*domain) && !settings.routingDomains.contains(*domain))
            (routingOnly ? settings.routingDomains : settings.searchDomains) << *domain;
    }
    void drop(const QString &why) { m_parsed.dropped << why; }
    ParsedDns &parsed() { return m_parsed; }

private:
    ParsedDns m_parsed;
};

void readDnsDirective(const QList<std::pair<QString, QString>> &environment, Collector &collector) {
    // Ordered by server, then by position, as openvpn numbers them (it sends them in any order).
    std::map<std::pair<int, int>, QString> addresses, ports, resolveDomains;
    std::map<int, QString> searchDomains;
    for (const auto &[name, value] : environment) {
        if (const std::optional<int> n = numberAfter(name, QLatin1StringView("dns_search_domain_")))
            searchDomains[*n] = value;
        else if (const std::optional<ServerVariable> variable = serverVariable(name)) {
            auto &target = variable->kind == QLatin1String("address") ? addresses
                           : variable->kind == QLatin1String("port")  ? ports
                                                                      : resolveDomains;
            target[{variable->server, variable->index}] = value;
        }
    }
    for (const auto &[key, address] : addresses) {
        const auto port = ports.find(key);
        // Ports are matched to addresses by the same pair of numbers. An address without a port is
        // taken as using 53, and so is one whose port text is exactly "53"; with "853" the address
        // is dropped with a note, since asking it on port 53 would reach a different service.
        if (port != ports.end() && port->second != QString::number(kDefaultDnsPort)) {
            collector.drop(QStringLiteral("dns server %1 address %2: port %3 (only %4 can be applied)")
                               .arg(key.first)
                               .arg(quoted(address), quoted(port->second))
                               .arg(kDefaultDnsPort));
            continue;
        }
        collector.addServer(address, QStringLiteral("dns server %1 address").arg(key.first));
    }
    // Routing domains go in before search domains. As the collector keeps the first entry for a
    // name, one that appears in both forms stays routing-only.
    for (const auto &[key, domain] : resolveDomains)
        collector.addDomain(domain, QStringLiteral("dns server %1 resolve-domains").arg(key.first), true);
    for (const auto &[n, domain] : searchDomains)
        collector.addDomain(domain, QStringLiteral("dns search-domains"), false);
}

void readDhcpOptions(const QList<std::pair<QString, QString>> &environment, Collector &collector) {
    // Numeric keys restore the order in which the options were numbered: option 2 comes before
    // option 10, which sorting by name would reverse.
    std::map<int, QString> options;
    for (const auto &[name, value] : environment) {
        if (const std::optional<int> n = numberAfter(name, QLatin1StringView("foreign_option_")))
            options[*n] = value;
    }
    for (const auto &[n, option] : options) {
        const QStringList words = option.split(u' ', Qt::SkipEmptyParts);
        // Options that are not about DHCP, or that lack a type, are skipped silently; a note is
        // made only for a DNS type whose value is unusable.
        if (words.size() < 2 || words.at(0) != QLatin1String("dhcp-option"))
            continue;
        const QString &type = words.at(1);
        const bool isServer = type == QLatin1String("DNS") || type == QLatin1String("DNS6");
        const bool isDomain = type == QLatin1String("DOMAIN") || type == QLatin1String("DOMAIN-SEARCH") ||
                              type == QLatin1String("ADAPTER_DOMAIN_SUFFIX");
        if (!isServer && !isDomain)
            continue;
        const QString from = QStringLiteral("dhcp-option %1").arg(type);
        if (words.size() != 3) {
            collector.drop(QStringLiteral("%1: not one value but %2").arg(from).arg(words.size() - 2));
            continue;
        }
        if (isServer)
            collector.addServer(words.at(2), from);
        else
            collector.addDomain(words.at(2), from, false);
    }
}

bool isDnsDirectiveVariable(const QString &name) {
    // Only the prefix counts, so a variable that serverVariable cannot read still selects the
    // directive form, and the foreign options are then ignored.
    return name.startsWith(QLatin1String("dns_server_")) ||
           name.startsWith(QLatin1String("dns_search_domain_"));
}

} // namespace

std::optional<QString> dnsDomain(const QString &text) {
    // Each label is one character, or a first and a last with up to 61 between them, which gives
    // the 63 allowed. Only lower case is listed because the text is lowered before matching.
    static const QRegularExpression label(QStringLiteral("^[a-z0-9_]([a-z0-9_-]{0,61}[a-z0-9_])?$"));
    QString domain = text.toLower();
    // Just one final dot is removed: "Corp.Test." becomes "corp.test". A lone "." becomes empty
    // and is refused, and "corp.test.." keeps an empty last label that fails the pattern.
    if (domain.endsWith(u'.'))
        domain.chop(1);
    if (domain.isEmpty() || domain.size() > kMaxDomainLength)
        return std::nullopt;
    for (const QString &part : domain.split(u'.')) {
        if (!label.match(part).hasMatch())
            return std::nullopt;
    }
    return domain;
}

std::optional<QHostAddress> dnsServerAddress(const QString &text) {
    // This filter runs before the address parser and lets through only hex digits, dots and
    // colons, so host names and a "%" scope never get that far.
    static const QRegularExpression literal(QStringLiteral("^[0-9A-Fa-f.:]{2,45}$"));
    if (!literal.match(text).hasMatch())
        return std::nullopt;
    const QHostAddress address(text);
    const auto protocol = address.protocol();
    if ((protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol) ||
        address.isNull() || address.isLoopback() || address.isMulticast() || address.isBroadcast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || !address.scopeId().isEmpty())
        return std::nullopt;
    // Only the dotted quad: no shortened or octal forms an IPv4 parser might also read.
    if (protocol == QAbstractSocket::IPv4Protocol && address.toString() != text)
        return std::nullopt;
    return address;
}

QString DnsSettings::describe() const {
    // The local list hides the member of the same name, hence the explicit this in the loop.
    QStringList servers;
    for (const QHostAddress &server : this->servers)
        servers << server.toString();
    QStringList domains = searchDomains;
    for (const QString &domain : routingDomains)
        domains << u'~' + domain;
    if (defaultRoute)
        domains << QStringLiteral("~."); // every other name
    QString text = servers.isEmpty() ? QStringLiteral("no server") : servers.join(QStringLiteral(", "));
    if (!domains.isEmpty())
        text += QStringLiteral(" for ") + domains.join(QStringLiteral(", "));
    return text;
}

ParsedDns dnsSettingsFromEnvironment(const QList<std::pair<QString, QString>> &environment) {
    Collector collector;
    // The form is chosen once for the whole environment, before anything is read, so values from
    // the two forms are never mixed.
    const bool dnsDirective = std::any_of(environment.cbegin(), environment.cend(), [](const auto &variable) {
        return isDnsDirectiveVariable(variable.first);
    });
    if (dnsDirective)
        readDnsDirective(environment, collector);
    else
        readDhcpOptions(environment, collector);
    ParsedDns &parsed = collector.parsed();
    // This applies to both forms. "1" turns the default route on and "0" turns it off; a value
    // such as "yes" or "1000" is noted and leaves the setting as it was. If the variable is
    // repeated, the last readable value counts.
    for (const auto &[name, value] : environment) {
        if (name != QLatin1String("redirect_gateway"))
            continue;
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,3}$"));
        if (number.match(value).hasMatch())
            parsed.settings.defaultRoute = value.toInt() != 0;
        else
            collector.drop(QStringLiteral("redirect_gateway %1: not a number").arg(quoted(value)));
    }
    // Must follow both the readers and the loop above: a link that became the default route with
    // no server would claim every other name without being able to answer it.
    if (parsed.settings.servers.isEmpty())
        parsed.settings.defaultRoute = false;
    return parsed;
}
