/*
 * Reads the name servers and search domains out of resolv.conf text and notes what it leaves out.
 * readResolvConf() bounds the read and hands the bytes to parseResolvConf(), which goes line by
 * line and does not fail as a whole: a bad value costs that value and adds a note. Addresses pass
 * localResolverAddress() and domains pass dnsDomain() before they are kept.
 */
#include "resolvConf.h"

#include "dnsSettings.h"

#include <QFile>
#include <QRegularExpression>

namespace {

constexpr qsizetype kMaxQuoted = 64;

// Makes file content fit for one log line: bytes outside printable ASCII, control characters among
// them, become "?", and a cut text ends in "...".
QString quoted(const QByteArray &text) {
    QString safe;
    for (const char c : text.left(kMaxQuoted))
        safe += (c >= 0x20 && c < 0x7f) ? QChar(QLatin1Char(c)) : QChar(u'?');
    return u'"' + safe + (text.size() > kMaxQuoted ? QStringLiteral("...\"") : QStringLiteral("\""));
}

// Tabs and runs of spaces become one space first. Splitting an empty line still gives one empty
// piece, which is dropped, so a blank line gives an empty list.
QList<QByteArray> words(const QByteArray &line) {
    QList<QByteArray> words;
    for (const QByteArray &word : line.simplified().split(' ')) {
        if (!word.isEmpty())
            words << word;
    }
    return words;
}

} // namespace

std::optional<QHostAddress> localResolverAddress(const QString &text) {
    // Checks the characters before QHostAddress parses the text; "%" is not among them, so a scope
    // such as fe80::1%eth0 ends here.
    static const QRegularExpression literal(QStringLiteral("^[0-9A-Fa-f.:]{2,45}$"));
    if (!literal.match(text).hasMatch())
        return std::nullopt;
    const QHostAddress address(text);
    const auto protocol = address.protocol();
    if ((protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol) ||
        address.isNull() || address.isMulticast() || address.isBroadcast() ||
        address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6 || !address.scopeId().isEmpty())
        return std::nullopt;
    if (protocol == QAbstractSocket::IPv4Protocol && address.toString() != text)
        return std::nullopt;
    return address;
}

ResolvConf parseResolvConf(const QByteArray &text) {
    ResolvConf conf;
    const QByteArray bounded = text.left(kMaxResolvConfBytes);
    if (text.size() > kMaxResolvConfBytes)
        conf.dropped << QStringLiteral("everything after the first %1 bytes").arg(kMaxResolvConfBytes);
    // Counts skipped lines as well, so the numbers in the notes match the file as an editor shows
    // it.
    int lineNumber = 0;
    for (const QByteArray &line : bounded.split('\n')) {
        ++lineNumber;
        if (line.size() > kMaxResolvConfLine) {
            conf.dropped
                << QStringLiteral("line %1: longer than %2 bytes").arg(lineNumber).arg(kMaxResolvConfLine);
            continue;
        }
        const QList<QByteArray> parts = words(line);
        if (parts.isEmpty() || parts.constFirst().startsWith('#') || parts.constFirst().startsWith(';'))
            continue;
        const QByteArray &keyword = parts.constFirst();
        if (keyword == "nameserver") {
            const std::optional<QHostAddress> address =
                parts.size() == 2 ? localResolverAddress(QString::fromLatin1(parts.at(1))) : std::nullopt;
            // The bound is tested before the repeat: a repeated address is skipped silently while
            // there is room, but noted as one too many once the list is full.
            if (!address)
                conf.dropped << QStringLiteral("line %1: nameserver %2: not one address")
                                    .arg(lineNumber)
                                    .arg(quoted(parts.mid(1).join(' ')));
            else if (conf.nameservers.size() >= kMaxDnsServers)
                conf.dropped << QStringLiteral("line %1: more than %2 name servers")
                                    .arg(lineNumber)
                                    .arg(kMaxDnsServers);
            else if (!conf.nameservers.contains(*address))
                conf.nameservers << *address;
        } else if (keyword == "search" || keyword == "domain") {
            // As the resolver does: the last of these lines is the one that counts.
            conf.searchDomains.clear();
            // The earlier domains are gone by now, so a last line without a valid domain leaves
            // the list empty.
            for (const QByteArray &word : parts.mid(1)) {
                const std::optional<QString> domain = dnsDomain(QString::fromLatin1(word));
                if (!domain)
                    conf.dropped << QStringLiteral("line %1: search domain %2: not a domain name")
                                        .arg(lineNumber)
                                        .arg(quoted(word));
                else if (conf.searchDomains.size() >= kMaxDnsDomains)
                    conf.dropped << QStringLiteral("line %1: more than %2 search domains")
                                        .arg(lineNumber)
                                        .arg(kMaxDnsDomains);
                else if (!conf.searchDomains.contains(*domain))
                    conf.searchDomains << *domain;
            }
        }
    }
    return conf;
}

std::optional<ResolvConf> readResolvConf(const QString &path, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // One byte past the bound, so a longer file is noted as such.
    return parseResolvConf(file.read(kMaxResolvConfBytes + 1));
}
