/*
 * Wraps each accepted descriptor in a plain or TLS socket and hands it to an HttpConnection, which
 * lives as a child of the listener.
 */
#include "httpListener.h"

#include "httpConnection.h"
#include "httpLogging.h"

#include <QLoggingCategory>
#include <QSslSocket>

HttpListener::HttpListener(RequestHandler &handler, std::optional<QSslConfiguration> tls, QString label,
                           QObject *parent)
    : QTcpServer(parent), m_handler(handler), m_tls(std::move(tls)), m_label(std::move(label)) {
    setListenBacklogSize(256);
}

void HttpListener::incomingConnection(qintptr descriptor) {
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *sslSocket = new QSslSocket;
        sslSocket->setSslConfiguration(*m_tls);
        socket = sslSocket;
    } else {
        socket = new QTcpSocket;
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Checked after the socket has taken the descriptor, so that abort() closes it.
    if (m_openConnections >= maxConnections) {
        qCWarning(lcHttp).noquote() << m_label << "too many open connections; refusing one";
        socket->abort();
        delete socket;
        return;
    }
    ++m_openConnections;
    auto *connection = new HttpConnection(socket, m_handler, m_label, this);
    // Counting down on destroyed covers every way a connection can end.
    connect(connection, &QObject::destroyed, this, [this] { --m_openConnections; });
    if (auto *sslSocket = qobject_cast<QSslSocket *>(socket)) {
        // The handshake starts only after HttpConnection has connected its slots, so no signal of
        // it is missed.
        sslSocket->startServerEncryption();
    }
}
