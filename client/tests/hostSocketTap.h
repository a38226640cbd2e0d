#pragma once

#include "methodCodec.h"

#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

// A socket of its own in front of the real VPN host's: every byte goes through to the host and
// back unchanged, and the method calls the client writes are decoded on the way, so that a test
// reads the fields of a connect exactly as the host received them (the host's own log leaves the
// secrets and the options out).
class HostSocketTap : public QObject {
    Q_OBJECT
public:
    explicit HostSocketTap(QString hostSocket, QObject *parent = nullptr);
    ~HostSocketTap() override;

    bool listen();
    // The socket the client is to use.
    QString socketPath() const;
    // The calls on the method channel so far, in the order the host received them.
    const QList<channel::MethodCall> &calls() const { return m_calls; }
    QList<channel::MethodCall> callsOf(QLatin1StringView method) const;

private:
    void relay();

    QString m_hostSocket;
    QTemporaryDir m_dir;
    QLocalServer m_server;
    QList<channel::MethodCall> m_calls;
};
