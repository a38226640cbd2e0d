#include "openvpnServerRoute.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

constexpr int kIpTimeoutMs = 3000;
// ip's answer about one destination is a line or two; more than this is not that answer.
constexpr qsizetype kMostOutputBytes = 16 * 1024;
constexpr qsizetype kMostLineLength = 512;

std::optional<QHostAddress> ipv4Address(const QString &text) {
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    QHostAddress address;
    if (!dotted.match(text).hasMatch() || !address.setAddress(text) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address;
}

bool isDeviceName(const QString &text) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.:-]{1,15}$"));
    return name.match(text).hasMatch();
}

// A route's destination as ip writes it: "default", an address, or an address and prefix.
bool isDestination(const QString &text) {
    if (text == QLatin1String("default"))
        return true;
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0)
        return ipv4Address(text).has_value();
    bool isNumber = false;
    const int length = text.mid(slash + 1).toInt(&isNumber);
    return ipv4Address(text.left(slash)) && isNumber && length >= 0 && length <= 32;
}

// The value after the key in a route's words, at most once; empty when absent, nullopt when
// the key comes twice or last.
std::optional<QString> valueOf(const QStringList &words, const QString &key) {
    QString value;
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (words.at(i) != key)
            continue;
        if (!value.isEmpty() || i + 1 >= words.size())
            return std::nullopt;
        value = words.at(++i);
    }
    return value;
}

// Runs ip with these arguments; its exit code (-1: it did not end) and what it wrote.
int runIp(const QStringList &arguments, QByteArray *output = nullptr) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(kIpTimeoutMs)) {
        ip.kill();
        ip.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = ip.readAllStandardOutput();
    return ip.exitStatus() == QProcess::NormalExit ? ip.exitCode() : -1;
}

QString hostPrefix(const QHostAddress &address) {
    return address.toString() + QStringLiteral("/32");
}

} // namespace

std::optional<QHostAddress>
OpenvpnServerRoute::redirectedServer(const QList<std::pair<QString, QString>> &environment) {
    std::optional<QString> redirected;
    std::optional<QString> server;
    for (const auto &[name, value] : environment) {
        std::optional<QString> *slot = name == QLatin1String("redirect_gateway") ? &redirected
                                       : name == QLatin1String("trusted_ip")     ? &server
                                                                                 : nullptr;
        if (!slot)
            continue;
        if (*slot) // openvpn sets each once; twice is not its report
            return std::nullopt;
        *slot = value;
    }
    if (redirected != QLatin1String("1") || !server)
        return std::nullopt;
    return ipv4Address(*server);
}

std::optional<OpenvpnServerRoute::Gateway> OpenvpnServerRoute::readGateway(const QByteArray &output,
                                                                           const QString &tunnelDevice) {
    if (output.size() > kMostOutputBytes)
        return std::nullopt;
    std::optional<Gateway> first;
    for (const QByteArray &line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (line.size() > kMostLineLength)
            return std::nullopt;
        const QStringList words = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        const std::optional<QString> via = valueOf(words, QStringLiteral("via"));
        const std::optional<QString> device = valueOf(words, QStringLiteral("dev"));
        if (!isDestination(words.constFirst()) || !via || !device)
            return std::nullopt;
        if (via->isEmpty() || *device == tunnelDevice)
            continue; // on the link itself, or the tunnel's own
        const std::optional<QHostAddress> address = ipv4Address(*via);
        if (!address || !isDeviceName(*device))
            return std::nullopt;
        if (!first)
            first = Gateway{*address, *device};
    }
    return first;
}

std::optional<OpenvpnServerRoute::Gateway> OpenvpnServerRoute::routeShown(const QStringList &selector) const {
    QByteArray output;
    if (runIp(QStringList{"-4", "-o", "route", "show", "table", "main"} + selector, &output) != 0)
        return std::nullopt;
    return readGateway(output, m_tunnelDevice);
}

void OpenvpnServerRoute::noteUp(const QList<std::pair<QString, QString>> &environment) {
    m_server = redirectedServer(environment);
    // openvpn adds no route to a server it counts as local (redirect-gateway local): nothing to follow.
    if (m_server && !routeShown({QStringLiteral("exact"), hostPrefix(*m_server)}))
        m_server.reset();
}

QString OpenvpnServerRoute::follow() {
    if (!m_server)
        return {};
    const QString server = m_server->toString();
    const std::optional<Gateway> gateway = routeShown({QStringLiteral("exact"), QStringLiteral("0.0.0.0/0")});
    if (!gateway)
        return QStringLiteral(
                   "openvpn: no default gateway outside the tunnel for the route to the server %1 yet")
            .arg(server);
    if (routeShown({QStringLiteral("exact"), hostPrefix(*m_server)}) == gateway)
        return {};
    const QString via = gateway->address.toString();
    if (runIp({"-4", "route", "replace", hostPrefix(*m_server), "via", via, "dev", gateway->device}) != 0)
        return QStringLiteral("openvpn: the route to the server %1 cannot go through %2 on %3")
            .arg(server, via, gateway->device);
    m_placed = Placed{*m_server, *gateway};
    return QStringLiteral("openvpn: the route to the server %1 now goes through %2 on %3")
        .arg(server, via, gateway->device);
}

void OpenvpnServerRoute::remove(bool openvpnCleanedUp) {
    if (m_placed)
        deleteRoute(m_placed->server, m_placed->gateway);
    // openvpn takes its own route away on its way out; one that was killed could not.
    if (!openvpnCleanedUp && m_server) {
        if (const std::optional<Gateway> left = routeShown({QStringLiteral("exact"), hostPrefix(*m_server)}))
            deleteRoute(*m_server, *left);
    }
    m_placed.reset();
    m_server.reset();
}

void OpenvpnServerRoute::deleteRoute(const QHostAddress &server, const Gateway &gateway) {
    runIp(
        {"-4", "route", "del", hostPrefix(server), "via", gateway.address.toString(), "dev", gateway.device});
}
