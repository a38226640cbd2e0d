#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the system's resolv.conf says about the local network's DNS: its name servers and search
// domains, read strictly. Lines other than "nameserver ADDRESS", "search DOMAIN..." and
// "domain DOMAIN" (comments, options, sortlist) are not about them and are skipped; a value that
// does not pass its check is left out with a note.
struct ResolvConf {
    QList<QHostAddress> nameservers; // in the file's order, each once
    QStringList searchDomains;       // of the last search or domain line, as the resolver takes them
    QStringList dropped;             // what was left out and why, fit for the log
};

// Bounds of what is read: more of the file, longer lines, or more values are left out.
inline constexpr qsizetype kMaxResolvConfBytes = 64 * 1024;
inline constexpr qsizetype kMaxResolvConfLine = 1024;

ResolvConf parseResolvConf(const QByteArray &text);
// Reads at most kMaxResolvConfBytes of the file; std::nullopt with the reason when it cannot.
std::optional<ResolvConf> readResolvConf(const QString &path, QString *error);

// A literal IPv4 or IPv6 address a local resolver may have: loopback included (a caching
// resolver on the machine), but no scope, and not unspecified, multicast or broadcast.
std::optional<QHostAddress> localResolverAddress(const QString &text);
