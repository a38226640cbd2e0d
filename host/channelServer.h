#pragma once

#include "framedSocket.h"
#include "peerCredentials.h"
#include "peerLimits.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class QSocketNotifier;

// Listens on the host socket and checks who is calling before anything is read: root, the
// host's own user and the allowed group get a framed connection, within the limits on
// connections overall and per user; anyone else is closed at once and logged.
//
// Accepting never ends for good: when it fails for want of descriptors or memory, the server
// pauses briefly and tries again, keeping its socket file, while the open connections go on.
class ChannelServer : public QObject {
    Q_OBJECT
public:
    ChannelServer(std::optional<gid_t> allowedGroup, PeerLimits limits, QObject *parent = nullptr);
    ~ChannelServer() override;

    // Creates the socket at path (which must not exist) and listens; false with the reason.
    bool listen(const QString &path, QString *error);
    // Stops listening and removes the socket file.
    void close();

signals:
    void connectionAccepted(channel::FramedSocket *connection, const channel::PeerCredentials &peer);
    // Accepting failed in a way no pause cures; the service cannot go on.
    void listeningFailed(const QString &reason);

private:
    void acceptPending();
    void pauseAccepting(int error);
    void admit(int descriptor);
    // Why this peer gets no connection now, or std::nullopt.
    std::optional<QString> refusal(const channel::PeerCredentials &peer) const;

    std::optional<gid_t> m_allowedGroup;
    PeerLimits m_limits;
    int m_listener = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_resume;
    bool m_paused = false;
    int m_connections = 0;
    QHash<uid_t, int> m_connectionsByUid;
};
