// What the host reads to keep the route to the server outside the tunnel after a change of
// network: the gateway in ip's route listing, and from openvpn's up report the server that
// openvpn routes around the tunnel. The host acts on both as root, so anything else than what
// ip and openvpn write must be left unread.

#include "drivers/openvpnServerRoute.h"

#include <QTest>

using Gateway = OpenvpnServerRoute::Gateway;
using Environment = QList<std::pair<QString, QString>>;

class TestOpenvpnServerRoute : public QObject {
    Q_OBJECT
private slots:
    void gatewayIsReadFromIpsListing_data();
    void gatewayIsReadFromIpsListing();
    void serverIsReadOnlyWhenTheGatewayWasRedirected_data();
    void serverIsReadOnlyWhenTheGatewayWasRedirected();
};

void TestOpenvpnServerRoute::gatewayIsReadFromIpsListing_data() {
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("gateway"); // empty: none read
    QTest::addColumn<QString>("device");
    QTest::newRow("a default route") << QByteArray("default via 10.233.0.1 dev eth0 proto dhcp metric 100 \n")
                                     << "10.233.0.1"
                                     << "eth0";
    QTest::newRow("a host route") << QByteArray("198.51.100.1 via 10.231.0.1 dev ogc1234 \n") << "10.231.0.1"
                                  << "ogc1234";
    QTest::newRow("the tunnel's own first") << QByteArray("default via 10.232.0.1 dev orbisgate0 \n"
                                                          "default via 192.168.1.1 dev wlan0 metric 600 \n")
                                            << "192.168.1.1"
                                            << "wlan0";
    QTest::newRow("on the link, no gateway")
        << QByteArray("default dev ppp0 scope link \n") << QString() << QString();
    QTest::newRow("nothing") << QByteArray() << QString() << QString();
    // Two gateways of one route (multipath): not one to point the server at.
    QTest::newRow("two gateways in a line")
        << QByteArray(
               "default proto static nexthop via 10.0.0.1 dev eth0 weight 1 nexthop via 10.0.1.1 dev eth1 "
               "weight 1 \n")
        << QString() << QString();
    QTest::newRow("a gateway that is no address")
        << QByteArray("default via 10.0.0.256 dev eth0 \n") << QString() << QString();
    QTest::newRow("a gateway of IPv6")
        << QByteArray("default via fe80::1 dev eth0 \n") << QString() << QString();
    QTest::newRow("a device ip never names")
        << QByteArray("default via 10.0.0.1 dev eth0;reboot \n") << QString() << QString();
    QTest::newRow("an unreadable line after a good one")
        << QByteArray("default via 10.0.0.1 dev eth0 \nunreachable default \n") << QString() << QString();
    QTest::newRow("far too long") << QByteArray("default via 10.0.0.1 dev eth0 ") + QByteArray(600, 'x') +
                                         "\n"
                                  << QString() << QString();
}

void TestOpenvpnServerRoute::gatewayIsReadFromIpsListing() {
    QFETCH(QByteArray, listing);
    QFETCH(QString, gateway);
    QFETCH(QString, device);
    const std::optional<Gateway> read =
        OpenvpnServerRoute::readGateway(listing, QStringLiteral("orbisgate0"));
    QCOMPARE(read.has_value(), !gateway.isEmpty());
    if (read) {
        QCOMPARE(read->address.toString(), gateway);
        QCOMPARE(read->device, device);
    }
}

void TestOpenvpnServerRoute::serverIsReadOnlyWhenTheGatewayWasRedirected_data() {
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QString>("server"); // empty: none
    const std::pair<QString, QString> redirected{"redirect_gateway", "1"};
    const std::pair<QString, QString> trusted{"trusted_ip", "198.51.100.1"};
    QTest::newRow("redirected") << Environment{{"trusted_port", "1194"}, trusted, redirected}
                                << "198.51.100.1";
    QTest::newRow("not redirected") << Environment{trusted, {"redirect_gateway", "0"}} << QString();
    QTest::newRow("no word of a redirect") << Environment{trusted} << QString();
    QTest::newRow("no server") << Environment{redirected} << QString();
    QTest::newRow("an IPv6 server") << Environment{{"trusted_ip", "2001:db8::1"}, redirected} << QString();
    QTest::newRow("a server that is no address")
        << Environment{{"trusted_ip", "198.51.100.1 dev lo"}, redirected} << QString();
    QTest::newRow("the server twice")
        << Environment{trusted, {"trusted_ip", "192.0.2.7"}, redirected} << QString();
}

void TestOpenvpnServerRoute::serverIsReadOnlyWhenTheGatewayWasRedirected() {
    QFETCH(Environment, environment);
    QFETCH(QString, server);
    const std::optional<QHostAddress> read = OpenvpnServerRoute::redirectedServer(environment);
    QCOMPARE(read ? read->toString() : QString(), server);
}

QTEST_GUILESS_MAIN(TestOpenvpnServerRoute)
#include "tst_openvpnServerRoute.moc"
