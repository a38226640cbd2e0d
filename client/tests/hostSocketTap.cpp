#include "hostSocketTap.h"

#include "channelNames.h"
#include "frame.h"

#include <QLocalSocket>

#include <memory>

HostSocketTap::HostSocketTap(QString hostSocket, QObject *parent)
    : QObject(parent), m_hostSocket(std::move(hostSocket)) {
    connect(&m_server, &QLocalServer::newConnection, this, &HostSocketTap::relay);
}

HostSocketTap::~HostSocketTap() {
    m_server.close();
}

bool HostSocketTap::listen() {
    return m_dir.isValid() && m_server.listen(socketPath());
}

QString HostSocketTap::socketPath() const {
    return m_dir.filePath(QStringLiteral("tap.sock"));
}

QList<channel::MethodCall> HostSocketTap::callsOf(QLatin1StringView method) const {
    QList<channel::MethodCall> found;
    for (const channel::MethodCall &call : m_calls) {
        if (call.method == method) {
            found << call;
        }
    }
    return found;
}

// One client connection: a connection of its own to the host, bytes copied both ways as they come,
// and the client's frames read from a copy. Either end closing closes the other.
void HostSocketTap::relay() {
    while (QLocalSocket *client = m_server.nextPendingConnection()) {
        auto *host = new QLocalSocket(client);
        auto reader = std::make_shared<channel::FrameReader>();
        connect(client, &QLocalSocket::readyRead, host, [this, client, host, reader] {
            const QByteArray bytes = client->readAll();
            host->write(bytes);
            reader->feed(bytes);
            while (true) {
                auto next = reader->next();
                if (!next || !next.value()) {
                    break;
                }
                const channel::Frame &frame = *next.value();
                if (frame.kind != channel::FrameKind::Message ||
                    frame.channel != channel::names::kMethodChannel) {
                    continue;
                }
                if (auto call = channel::decodeMethodCall(frame.payload)) {
                    m_calls << call.value();
                }
            }
        });
        connect(host, &QLocalSocket::readyRead, client, [client, host] { client->write(host->readAll()); });
        connect(client, &QLocalSocket::disconnected, host, &QLocalSocket::disconnectFromServer);
        connect(host, &QLocalSocket::disconnected, client, &QLocalSocket::disconnectFromServer);
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // Local: connected at once, before the client's first frame is copied to it.
        host->connectToServer(m_hostSocket);
        if (!host->waitForConnected(5000)) {
            qWarning("tap: the host at %s did not answer", qPrintable(m_hostSocket));
            client->disconnectFromServer();
        }
    }
}
