#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the host has applied of a tunnel's DNS, as it keeps it in a small file of its runtime
// directory, so a host that starts after a crash can take it back. One line per piece:
//   resolved IFINDEX            systemd-resolved's link
//   forwarder PID ADDRESS       the host's forwarder and the loopback address it listens on
//   networkmanager {JSON}       NetworkManager's global DNS as it was before
//   resolvconf RECORD           resolvconf's record (alone on its line, "resolvconf" is the
//                               record DEVICE.openvpn of hosts before the forwarder)
struct AppliedDns {
    int resolvedLink = 0;
    qint64 forwarderPid = 0;
    QHostAddress forwarderAddress;
    std::optional<QVariantMap> previousGlobalDns;
    QString resolvconfRecord;

    bool isEmpty() const {
        return resolvedLink <= 0 && forwarderPid <= 0 && !previousGlobalDns && resolvconfRecord.isEmpty();
    }
};

inline constexpr qsizetype kMaxDnsRecordBytes = 16 * 1024;

QByteArray dnsRecordText(const AppliedDns &applied);
// std::nullopt for a record that is not one of these (or too long); device names the old record.
std::optional<AppliedDns> parseDnsRecord(const QByteArray &text, const QString &device);
// A name resolvconf takes for a record: letters, digits, '.', '_' and '-', not first a '-' or '.'.
bool isResolvconfRecordName(const QString &name);
