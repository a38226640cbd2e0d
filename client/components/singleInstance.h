#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

// One client per user. The first to start holds a lock in the user's runtime folder and listens
// on a local socket beside it; a later start finds the lock held, asks the holder over the socket
// to bring its window forward and ends. A lock left by a crashed client is stale (its process is
// gone) and is taken over, and so is its socket file.
//
// Only the user's own processes are answered: the runtime folder is private to the user (0700,
// checked), the socket is 0700, and the peer's uid is checked on both ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        First,     // this process is the client; forwardRequested() tells of later starts
        Second,    // another client runs and was asked to come forward: end with status 0
        Unsure,    // another client holds the lock but did not answer: end with an error
        Unguarded, // no private runtime folder or no socket: run without the guard (said on the console)
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this process's role; blocks for at most the answer bound when another client runs.
    Role claim();

    // The folder the lock and the socket live in, and the socket's path.
    static QString folder();
    static QString socketPath();

signals:
    // A later start asked for the window.
    void forwardRequested();

private:
    bool listen();
    void answerNext();
    Role askFirstToComeForward();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
