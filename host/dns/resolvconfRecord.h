#pragma once

#include "dnsSettings.h"

#include <QString>

// resolvconf, where resolved does not run: one record of name servers and search domains per
// interface, added with -a and deleted with -d. Run without a shell, from a fixed path, with
// the record on stdin.
namespace resolvconf {

inline const QString kDefaultProgram = QStringLiteral("/sbin/resolvconf");

// The record for these settings: nameserver and search lines. resolv.conf has no routing-only
// domains, so those are left out (names under them still resolve if the servers answer them).
QByteArray recordText(const DnsSettings &settings);

bool isInstalled(const QString &program);
bool addRecord(const QString &program, const QString &record, const DnsSettings &settings, QString *error);
bool deleteRecord(const QString &program, const QString &record, QString *error);

} // namespace resolvconf
