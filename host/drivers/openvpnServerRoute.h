#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The route to the server through the network's gateway that openvpn adds beside the tunnel's
// default routes (redirect-gateway). openvpn adds it once, with the device: across its own
// restarts the device stays and it never adds it again. After a change of network the old
// route is gone with the old address, or points to a gateway that is no longer there, and the
// server itself would be routed into the tunnel. The host points it at the gateway of the
// network as it is now, and takes away what it put there when the tunnel ends.
class OpenvpnServerRoute {
public:
    struct Gateway {
        QHostAddress address;
        QString device;
        bool operator==(const Gateway &) const = default;
    };

    explicit OpenvpnServerRoute(QString tunnelDevice) : m_tunnelDevice(std::move(tunnelDevice)) {}

    // The tunnel came up with this environment: which server openvpn routes around the tunnel,
    // if it redirected the default gateway and left a route to the server through a gateway.
    void noteUp(const QList<std::pair<QString, QString>> &environment);
    // After a change of network: points the route to the server at the current default
    // gateway. What it did, for the log; empty when there was nothing to do.
    QString follow();
    // The tunnel ended: takes away the route the host put in place, and openvpn's own when
    // openvpn could not (it was killed or crashed).
    void remove(bool openvpnCleanedUp);

    // The server that openvpn routes around the tunnel, from the up report's environment: set
    // only when openvpn redirected the default gateway.
    static std::optional<QHostAddress>
    redirectedServer(const QList<std::pair<QString, QString>> &environment);
    // The first route with a gateway in `ip -4 -o route show` output, skipping those through
    // the tunnel's own device. Strict: a line ip would not write makes the whole output unread.
    static std::optional<Gateway> readGateway(const QByteArray &output, const QString &tunnelDevice);

private:
    std::optional<Gateway> routeShown(const QStringList &selector) const;
    static void deleteRoute(const QHostAddress &server, const Gateway &gateway);

    struct Placed {
        QHostAddress server;
        Gateway gateway;
    };

    QString m_tunnelDevice;
    std::optional<QHostAddress> m_server;
    std::optional<Placed> m_placed; // the route the host put in openvpn's place
};
