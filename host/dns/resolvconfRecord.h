#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// resolvconf, where resolved does not run: one record of name servers and search domains per
// interface, added with -a and deleted with -d. Run without a shell, from a fixed path, with
// the record on stdin.
namespace resolvconf {

inline const QString kDefaultProgram = QStringLiteral("/sbin/resolvconf");

// The record of the host's forwarder. A loopback name server first in the record named below makes
// both resolvconf implementations use it alone: Debian's orders records by interface-order, where
// lo.* comes first, and cuts the list after a loopback address; openresolv puts lo.* right after
// lo and uses only the local name servers when there is one.
inline const QString kForwarderRecord = QStringLiteral("lo.orbisgate");

// A record: nameserver lines, then one search line.
QByteArray recordText(const QList<QHostAddress> &nameservers, const QStringList &searchDomains);

bool isInstalled(const QString &program);
bool addRecord(const QString &program, const QString &record, const QByteArray &text, QString *error);
bool deleteRecord(const QString &program, const QString &record, QString *error);

} // namespace resolvconf
