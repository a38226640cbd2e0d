#pragma once

#include "framedSocket.h"
#include "peerCredentials.h"

#include <QLocalServer>

#include <optional>

// Accepts connections on the host socket and checks who is calling before anything is
// read: root, the host's own user and the allowed group get a framed connection; anyone
// else is closed at once and logged.
class ChannelServer : public QLocalServer {
    Q_OBJECT
public:
    ChannelServer(std::optional<gid_t> allowedGroup, QObject *parent = nullptr);

signals:
    void connectionAccepted(channel::FramedSocket *connection, const channel::PeerCredentials &peer);

protected:
    void incomingConnection(quintptr socketDescriptor) override;

private:
    std::optional<gid_t> m_allowedGroup;
};
