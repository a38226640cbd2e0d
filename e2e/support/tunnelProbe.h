#pragma once
#include <QProcess>
#include <QString>

class OpenvpnLab;

// A line sent from the tunnel lab's client namespace to a line-echo service on the server's
// tunnel address. The service answers with its own prefix, so the reply shows that the line went
// through the tunnel to the server namespace and back; without the tunnel the client namespace
// has no route to that address and the connect fails at once.
class TunnelProbe {
public:
    static constexpr quint16 kPort = 5002;
    explicit TunnelProbe(const OpenvpnLab &lab) : m_lab(lab) {}
    ~TunnelProbe();
    TunnelProbe(const TunnelProbe &) = delete;
    TunnelProbe &operator=(const TunnelProbe &) = delete;

    // Starts the echo service in the server namespace; false with the reason in error.
    bool start(QString *error);
    // Sends the line and returns what the sender printed, one line: "reply: <the service's
    // answer>" or "connect failed: <the system's reason>" (or why the sender did not finish).
    QString send(const QString &line);

private:
    const OpenvpnLab &m_lab;
    QProcess m_service;
};
