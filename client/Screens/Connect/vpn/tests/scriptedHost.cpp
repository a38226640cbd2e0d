/*
 * Listens on a local socket, keeps every incoming frame and answers the ones that decode as calls.
 * A frame is stored first, then decoded, then passed to the test's answer function, whose payload
 * goes back on the same connection under the call's id. Events and unprompted replies go instead
 * to all connections open at that moment.
 */
#include "scriptedHost.h"

#include "channelNames.h"

ScriptedHost::ScriptedHost(const QString &socketPath) {
    // A socket file left at this path would make listen fail.
    QLocalServer::removeServer(socketPath);
    m_server.listen(socketPath);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several pending connections, so the queue is drained.
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            auto *connection =
                new channel::FramedSocket(socket, channel::FramedSocket::kDefaultSendQueueLimit, this);
            m_connections.append(connection);
            ++m_accepted;
            connect(connection, &channel::FramedSocket::closed, this, [this, connection] {
                m_connections.removeAll(connection);
                // Deferred, because this runs inside the connection's own signal.
                connection->deleteLater();
            });
            connect(connection, &channel::FramedSocket::frameReceived, this,
                    [this, connection](const channel::Frame &frame) {
                        // Stored before answer runs, so an answer can read its own call's id from
                        // received.last().
                        received.append(frame);
                        const auto call = channel::decodeMethodCall(frame.payload);
                        if (frame.id == 0 || !call)
                            return;
                        const std::optional<QByteArray> reply =
                            answer ? answer(frame.channel, call.value()) : successPayload({});
                        // An empty payload is still sent; only nullopt means silence.
                        if (reply)
                            connection->send(channel::Frame::reply(frame.id, *reply));
                    });
        }
    });
}

QStringList ScriptedHost::methods() const {
    QStringList names;
    for (const channel::Frame &frame : received) {
        if (const auto call = channel::decodeMethodCall(frame.payload))
            names << call.value().method;
    }
    return names;
}

void ScriptedHost::sendEvent(const QByteArray &payload) {
    for (channel::FramedSocket *connection : m_connections)
        connection->send(channel::Frame::message(0, channel::names::kEventChannel, payload));
}

void ScriptedHost::sendReply(quint32 id, const QByteArray &payload) {
    for (channel::FramedSocket *connection : m_connections)
        connection->send(channel::Frame::reply(id, payload));
}

void ScriptedHost::dropConnections() {
    // Iterates over a copy, since the closed handler removes entries from m_connections.
    for (channel::FramedSocket *connection : QList(m_connections))
        connection->close(QStringLiteral("dropped by the test"));
}

QByteArray successPayload(const QVariant &value) {
    return channel::encodeEnvelope(channel::Envelope::success(value)).value();
}

QByteArray errorPayload(const QString &code, const QString &message) {
    return channel::encodeEnvelope(channel::Envelope::error(code, message)).value();
}
