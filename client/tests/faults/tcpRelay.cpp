/*
 * Pairs each accepted loopback connection with a new socket to the target port and copies bytes
 * both ways from signal handlers, so it needs a running event loop. When one side disconnects, the
 * other is closed too.
 */
#include "tcpRelay.h"

namespace TestSupport {

TcpRelay::TcpRelay(quint16 targetPort, QObject *parent) : QObject(parent), m_targetPort(targetPort) {
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::relayNewConnection);
}

TcpRelay::~TcpRelay() {
    down();
}

bool TcpRelay::up() {
    if (m_server.isListening()) {
        return true;
    }
    if (!m_server.listen(QHostAddress::LocalHost, m_port)) {
        return false;
    }
    // down() leaves this value alone: if the first listen gets 40123, the next up() asks for 40123
    // again.
    m_port = m_server.serverPort();
    return true;
}

void TcpRelay::down() {
    m_server.close();
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_sockets.clear();
}

void TcpRelay::relayNewConnection() {
    while (QTcpSocket *inbound = m_server.nextPendingConnection()) {
        auto *outbound = new QTcpSocket(this);
        inbound->setParent(this);
        m_sockets << inbound << outbound;
        const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
            connect(from, &QTcpSocket::readyRead, to, [from, to] {
                // Unread bytes stay in the socket's buffer, where the connected handler below
                // picks them up.
                if (to->state() == QAbstractSocket::ConnectedState) {
                    to->write(from->readAll());
                }
            });
            connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
        };
        pipe(inbound, outbound);
        pipe(outbound, inbound);
        // Bytes the client sent before the backend side was open are passed on once it is.
        connect(outbound, &QTcpSocket::connected, inbound,
                [inbound, outbound] { outbound->write(inbound->readAll()); });
        // A refused connection emits no disconnected signal, so without this the client's side
        // would stay open.
        connect(outbound, &QTcpSocket::errorOccurred, inbound, [inbound] { inbound->abort(); });
        outbound->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

} // namespace TestSupport
