#pragma once

// The host inside the tunnel lab's client namespace, where its tunnel is the only way to the
// lab's server, and what the tunnel tests ask of it.

#include "hostTestFixture.h"
#include "openvpnLab.h"

#include <QDir>
#include <QFile>

// How long a test waits for openvpn in the lab to bring the tunnel up or take it down before
// it fails; bounds on waiting that leave room for a loaded machine, not measures of speed.
constexpr int kTunnelUpLimitMs = 30000;
constexpr int kTunnelDownLimitMs = 15000;

inline QString labRuntimeDirectory(const HostFixture &fixture) {
    return fixture.directory() + QStringLiteral("/openvpn");
}

inline VpnHostProcess &startHostInLab(HostFixture &fixture, const OpenvpnLab &lab,
                                      const QStringList &extra = {}) {
    return fixture.startHost(
        QStringList{"--driver", "openvpn", "--runtime-dir", labRuntimeDirectory(fixture)} + extra,
        {"ip", "netns", "exec", lab.clientNamespace()});
}

// A connect argument for the lab's server and account.
// The lab's server config that pushes the tunnel's DNS server and one domain, and, with a file named
// marker in the lab's directory when a client connects, a second domain (openvpn hands its
// client-connect script a file for the client's own options, pushed after the server's): a reconnect
// made with the marker there brings new settings, so openvpn rebuilds the device. Empty when the
// script cannot be written.
inline QString dnsPushWithSecondDomainOnMarker(const OpenvpnLab &lab, const QString &domain,
                                               const QString &marker, const QString &secondDomain) {
    const QString clientConnect = lab.directory() + QStringLiteral("/client-connect.sh");
    QFile script(clientConnect);
    const QByteArray text =
        QStringLiteral(
            "#!/bin/sh\n[ -e '%1/%2' ] && echo 'push \"dhcp-option DOMAIN %3\"' > \"$1\"\nexit 0\n")
            .arg(lab.directory(), marker, secondDomain)
            .toUtf8();
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return {};
    script.close();
    if (!script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return {};
    return QStringLiteral("push \"dhcp-option DNS %1\"\npush \"dhcp-option DOMAIN %2\"\nclient-connect %3\n")
        .arg(QString::fromLatin1(OpenvpnLab::kServerTunnelAddress), domain, clientConnect);
}

inline QVariant labConnectArgument(const QString &password, const QString &profile) {
    return connectArgument(QString::fromLatin1(OpenvpnLab::kServerAddress), password, profile,
                           QString::fromLatin1(OpenvpnLab::kUsername));
}

// Connects to the lab's server with its profile and waits for "connected", which must come right
// after "connecting"; what went wrong, or empty.
inline QString connectLabTunnel(RawChannelClient &client, const OpenvpnLab &lab, VpnHostProcess &host) {
    if (!succeeded(client.callMethod(
            QStringLiteral("connect"),
            labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword), lab.clientProfile()))))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents up = eventsUntilStatus(client, QStringLiteral("connected"), kTunnelUpLimitMs);
    if (!up.arrived())
        return QString::fromUtf8(up.missing) + u'\n' + host.log();
    if (statusesOf(up.events) != QStringList{"connecting", "connected"})
        return QStringLiteral("statuses on the way up: ") + statusesOf(up.events).join(u',');
    return {};
}

// What a host's openvpn left behind: run files, the tun device, a process; empty when nothing.
inline QString labLeftovers(const OpenvpnLab &lab, const QString &runtimeDirectory) {
    for (const char *file : {"client.conf", "mgmt.sock", "openvpn.pid"}) {
        if (QFile::exists(QDir(runtimeDirectory).filePath(QString::fromLatin1(file))))
            return QStringLiteral("%1 is left").arg(QLatin1String(file));
    }
    if (lab.runInClient({"ip", "link", "show", "dev", "orbisgate0"}) == 0)
        return QStringLiteral("the tun device is left");
    if (!OpenvpnLab::openvpnProcesses(runtimeDirectory).isEmpty())
        return QStringLiteral("an openvpn of this host still runs");
    return {};
}

// A lab test's end: its client goes, then the host, whose openvpn must have left nothing behind.
inline void stopHostInLab(std::unique_ptr<RawChannelClient> &client, HostFixture *fixture,
                          const OpenvpnLab *lab) {
    client.reset();
    if (fixture && fixture->host().isRunning())
        QCOMPARE(fixture->host().stop(), 0);
    if (fixture && lab) {
        const QString left = labLeftovers(*lab, labRuntimeDirectory(*fixture));
        QVERIFY2(left.isEmpty(), qPrintable(left));
    }
}

// Connects with this argument, waits for "connected", disconnects and waits for
// "disconnected"; what went wrong, or empty.
inline QString connectThenDisconnect(RawChannelClient &client, const QVariant &argument,
                                     VpnHostProcess &host) {
    const auto reply = client.callMethod(QStringLiteral("connect"), argument);
    if (!reply || reply->kind != channel::Envelope::Kind::Success)
        return QStringLiteral("the connect call failed");
    const AwaitedEvents up = eventsUntilStatus(client, QStringLiteral("connected"), kTunnelUpLimitMs);
    if (!up.arrived())
        return QString::fromUtf8(up.missing);
    if (statusesOf(up.events) != QStringList{"connecting", "connected"})
        return QStringLiteral("no tunnel: %1\n%2")
            .arg(statusesOf(up.events).join(u','), logsOf(up.events).join(u'\n'));
    if (!succeeded(client.callMethod(QStringLiteral("disconnect"))))
        return QStringLiteral("the disconnect call failed");
    const AwaitedEvents down = eventsUntilStatus(client, QStringLiteral("disconnected"), kTunnelDownLimitMs);
    if (!down.arrived())
        return QString::fromUtf8(down.missing) + u'\n' + host.log();
    if (statusesOf(down.events) != QStringList{"disconnecting", "disconnected"})
        return QStringLiteral("did not go down: %1\n%2").arg(statusesOf(down.events).join(u','), host.log());
    return {};
}

// Connects with the lab's profile and these lines added and waits for "connected"; what went
// wrong, or empty. The log lines on the way up go to logs.
inline QString connectLabTunnel(RawChannelClient &client, const OpenvpnLab &lab, const QString &profileExtra,
                                QStringList *logs = nullptr) {
    const auto reply = client.callMethod(
        QStringLiteral("connect"),
        labConnectArgument(QString::fromLatin1(OpenvpnLab::kPassword), lab.clientProfile() + profileExtra));
    if (!succeeded(reply))
        return QStringLiteral("the connect call failed");
    const AwaitedEvents up = eventsUntilStatus(client, QStringLiteral("connected"), kTunnelUpLimitMs);
    if (!up.arrived())
        return QString::fromUtf8(up.missing);
    if (logs)
        *logs = logsOf(up.events);
    return {};
}

// Disconnects and waits for "disconnected"; what went wrong, or empty. The log lines on the way
// down go to logs.
inline QString disconnectLabTunnel(RawChannelClient &client, QStringList *logs = nullptr) {
    if (!succeeded(client.callMethod(QStringLiteral("disconnect"))))
        return QStringLiteral("the disconnect call failed");
    const AwaitedEvents down = eventsUntilStatus(client, QStringLiteral("disconnected"), kTunnelDownLimitMs);
    if (!down.arrived())
        return QString::fromUtf8(down.missing);
    if (logs)
        *logs = logsOf(down.events);
    return {};
}
