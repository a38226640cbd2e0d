#include "channelServer.h"

#include <unistd.h>

ChannelServer::ChannelServer(std::optional<gid_t> allowedGroup, QObject *parent)
    : QLocalServer(parent), m_allowedGroup(allowedGroup)
{
}

void ChannelServer::incomingConnection(quintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    const std::optional<channel::PeerCredentials> peer = channel::readPeerCredentials(fd);
    if (!peer || !channel::hostAdmits(*peer, geteuid(), m_allowedGroup)) {
        if (peer)
            qWarning("refused a connection from uid %u gid %u (pid %d): not root, the host's user or the allowed group",
                     unsigned(peer->uid), unsigned(peer->gid), int(peer->pid));
        else
            qWarning("refused a connection whose peer credentials cannot be read");
        ::close(fd);
        return;
    }
    auto *connection = new channel::FramedSocket(fd, channel::FramedSocket::kDefaultSendQueueLimit, this);
    if (!connection->isOpen()) { // the descriptor could not be made non-blocking; it is closed already
        qWarning("cannot take over an accepted connection");
        delete connection;
        return;
    }
    emit connectionAccepted(connection, *peer);
}
