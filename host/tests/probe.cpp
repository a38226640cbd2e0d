#include "rawChannelClient.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    if (arguments.size() != 2) {
        out << "usage: orbisgate-vpnhost-probe SOCKET\n";
        return 2;
    }
    RawChannelClient client;
    if (!client.connectTo(arguments[1])) {
        out << "cannot connect: " << client.socket().errorString() << "\n";
        return 1;
    }
    const auto reply = client.callMethod(QStringLiteral("getVpnStatus"));
    if (!reply) {
        out << "closed\n";
        return 1;
    }
    out << "status " << reply->result.toString() << "\n";
    return 0;
}
