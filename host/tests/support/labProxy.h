#pragma once

#include "openvpnLab.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real proxy from Debian in the tunnel lab's server namespace, listening on the server's lab
// address and asking for a user name and password: tinyproxy (HTTP, basic authentication) or
// microsocks (SOCKS 5). Its config and log live in a temporary directory of its own; it runs by
// its PID and is stopped by it. Needs root, like the lab.
class LabProxy {
public:
    enum class Kind { Http, Socks };
    static constexpr int kHttpPort = 3128;
    static constexpr int kSocksPort = 1080;

    LabProxy(const OpenvpnLab &lab, Kind kind, QString username, QString password);
    ~LabProxy();
    LabProxy(const LabProxy &) = delete;
    LabProxy &operator=(const LabProxy &) = delete;

    // Why this proxy cannot run here (its program is not installed), or empty.
    static QString unavailableReason(Kind kind);

    // Starts it and waits until it accepts connections; false with the reason in error.
    bool start(QString *error);
    int port() const { return m_kind == Kind::Http ? kHttpPort : kSocksPort; }
    // The profile line that sends a tunnel through this proxy, with the user name and password
    // asked over the management socket.
    QString profileLine() const;
    // What the proxy has written since it started, its log file included.
    QByteArray output();

private:
    QString logFile() const;

    const OpenvpnLab &m_lab;
    Kind m_kind;
    QString m_username;
    QString m_password;
    QTemporaryDir m_dir; // its config and log; the proxy drops to nobody, who may only write the log
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

// Makes the lab's server refuse, in its own namespace, every connection to its OpenVPN port that
// comes over the lab's link: only a proxy in that namespace reaches it. False with the reason.
bool blockDirectPathToServer(const OpenvpnLab &lab, QString *error);
// How many connections over the lab's link that block refused.
quint64 directConnectionsRefused(const OpenvpnLab &lab);
