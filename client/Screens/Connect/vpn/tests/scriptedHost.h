#pragma once

#include "framedSocket.h"
#include "methodCodec.h"

#include <QLocalServer>

#include <functional>
#include <optional>

// A peer on a real socket that answers calls the way a test says, for replies and events
// that the real host never sends (errors, wrong types, silence, broken envelopes).
class ScriptedHost : public QObject {
    Q_OBJECT
public:
    // Returns the reply payload for a call, or std::nullopt to leave it unanswered.
    using Answer =
        std::function<std::optional<QByteArray>(const QString &channelName, const channel::MethodCall &call)>;

    explicit ScriptedHost(const QString &socketPath);

    Answer answer;
    QList<channel::Frame> received;
    // The method names received so far, in order.
    QStringList methods() const;

    void sendEvent(const QByteArray &payload);
    // A reply that no answer gave, to every connection.
    void sendReply(quint32 id, const QByteArray &payload);
    void dropConnections();
    // Every connection accepted so far, closed ones included.
    int acceptedCount() const { return m_accepted; }

private:
    QLocalServer m_server;
    QList<channel::FramedSocket *> m_connections;
    int m_accepted = 0;
};

// Reply payloads.
QByteArray successPayload(const QVariant &value);
QByteArray errorPayload(const QString &code, const QString &message);
