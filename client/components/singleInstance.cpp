#include "singleInstance.h"

#include "desktopLogging.h"
#include "peerCredentials.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both sides must use the same words, since their lengths (8 and 3 bytes) also set how much is
// read.
constexpr QByteArrayView kForward = "forward\n";
constexpr QByteArrayView kDone = "ok\n";
// How long a later start waits for the running client to answer: it may be busy loading its
// window, and under a sanitizer on a shared machine that takes seconds.
constexpr int kAnswerLimitMs = 20000;
// How long the running client keeps a connection that has not said what it wants.
constexpr int kIdleLimitMs = 5000;

// The mask 077 covers group and others: 0700 leaves 0 and passes, 0750 leaves 050 and fails.
bool privateFolder(const QString &path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// A peer whose credentials cannot be read counts as another user.
bool sameUser(const QLocalSocket &socket) {
    const std::optional<channel::PeerCredentials> peer =
        channel::readPeerCredentials(int(socket.socketDescriptor()));
    return peer && peer->uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {
    // Must be set before listen(), which creates the socket with these permissions.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::answerNext);
}

SingleInstance::~SingleInstance() {
    // Closing removes the socket file while the lock is still held, so it cannot delete the socket
    // of a client that takes the lock next.
    m_server.close();
}

QString SingleInstance::folder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() {
    return folder() + QStringLiteral("/orbisgate-instance.sock");
}

SingleInstance::Role SingleInstance::claim() {
    if (!privateFolder(folder())) {
        qCWarning(lcDesktop)
            << "single instance: the runtime folder is missing or not private to this user; running "
               "unguarded";
        return Role::Unguarded;
    }
    m_lock = std::make_unique<QLockFile>(folder() + QStringLiteral("/orbisgate-instance.lock"));
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        return listen() ? Role::First : Role::Unguarded;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        qCWarning(lcDesktop) << "single instance: the lock file cannot be written; running unguarded";
        return Role::Unguarded;
    }
    return askFirstToComeForward();
}

bool SingleInstance::listen() {
    // Holding the lock, any socket file there is a crashed client's.
    QLocalServer::removeServer(socketPath());
    if (!m_server.listen(socketPath())) {
        qCWarning(lcDesktop).noquote()
            << "single instance: cannot listen:" << m_server.errorString() << "; running unguarded";
        return false;
    }
    return true;
}

void SingleInstance::answerNext() {
    while (QLocalSocket *peer = m_server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!sameUser(*peer)) {
            qCWarning(lcDesktop) << "single instance: refused a connection from another user";
            peer->abort();
            continue;
        }
        QTimer::singleShot(kIdleLimitMs, peer, [peer] { peer->abort(); });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->bytesAvailable() < kForward.size()) {
                return;
            }
            const QByteArray asked = peer->read(kForward.size());
            if (asked == kForward) {
                emit forwardRequested();
                peer->write(kDone.data(), kDone.size());
                peer->disconnectFromServer();
            } else {
                peer->abort();
            }
        });
    }
}

SingleInstance::Role SingleInstance::askFirstToComeForward() {
    // The holder may have taken the lock a moment ago and not be listening yet.
    const QDeadlineTimer deadline(kAnswerLimitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            if (!sameUser(socket)) {
                qCWarning(lcDesktop) << "single instance: the socket belongs to another user";
                return Role::Unsure;
            }
            socket.write(kForward.data(), kForward.size());
            QByteArray answer;
            while (answer.size() < kDone.size() && socket.waitForReadyRead(int(deadline.remainingTime()))) {
                answer += socket.read(kDone.size() - answer.size());
            }
            if (answer == kDone) {
                qCInfo(lcDesktop) << "single instance: the running client was asked to show its window";
                return Role::Second;
            }
            break;
        }
        QThread::msleep(100);
    }
    qCWarning(lcDesktop) << "single instance: another client holds the lock but does not answer";
    return Role::Unsure;
}
