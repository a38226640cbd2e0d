// What the host reads to keep the route to the server outside the tunnel: ip's listing of routes
// and openvpn's up report's environment (one "name=value" a line). A gateway read from either is
// an IPv4 address on a device that is not the tunnel's, its name one ip could have written.

#include "drivers/openvpnServerRoute.h"
#include "fuzzCheck.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input = fuzz::copy(data, size);
    const QString tunnel = QStringLiteral("orbisgate0");
    if (const std::optional<OpenvpnServerRoute::Gateway> gateway =
            OpenvpnServerRoute::readGateway(input, tunnel)) {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.:-]{1,15}$"));
        fuzz::check(gateway->address.protocol() == QAbstractSocket::IPv4Protocol, "the gateway is IPv4");
        fuzz::check(name.match(gateway->device).hasMatch(), "the device's name is one ip writes");
        fuzz::check(gateway->device != tunnel, "never the tunnel's own device");
    }
    QList<std::pair<QString, QString>> environment;
    for (const QByteArray &line : input.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            environment.append(
                {QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1))});
    }
    if (const std::optional<QHostAddress> server = OpenvpnServerRoute::redirectedServer(environment))
        fuzz::check(server->protocol() == QAbstractSocket::IPv4Protocol && !server->isNull(),
                    "the server is an IPv4 address");
    return 0;
}
