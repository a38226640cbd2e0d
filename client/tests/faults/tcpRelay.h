#pragma once
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace TestSupport {

// A loopback port that passes bytes both ways to the real backend, so that a test can take the
// backend "down" (nothing listens, open connections are cut) and bring it back on the same address
// while the client keeps its settings and state. TLS runs end to end through it.
class TcpRelay : public QObject {
    Q_OBJECT
public:
    explicit TcpRelay(quint16 targetPort, QObject *parent = nullptr);
    ~TcpRelay() override;

    // Listens on 127.0.0.1 (port 0 picks one the first time; later calls reuse it).
    bool up();
    // Stops listening and aborts every relayed connection.
    void down();
    quint16 port() const { return m_port; }

private:
    void relayNewConnection();
    quint16 m_targetPort;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace TestSupport
