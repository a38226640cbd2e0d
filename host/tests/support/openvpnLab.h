#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Two network namespaces joined by a veth pair, with a test OpenVPN server that checks a
// user name and password in one of them. Needs root. Everything it makes goes away with it:
// the server is stopped by its PID, the namespaces (and with them the veth pair) deleted.
class OpenvpnLab {
public:
    static constexpr const char *kServerAddress = "10.231.0.1";
    static constexpr const char *kServerTunnelAddress = "10.232.0.1";
    // Another machine of the local network: a second address on the server's veth end.
    static constexpr const char *kLocalNeighbour = "10.231.0.9";
    // With setLocalIpv6: the veth ends' IPv6 addresses and the neighbour's.
    static constexpr const char *kServerAddress6 = "fd31::1";
    static constexpr const char *kClientAddress6 = "fd31::2";
    static constexpr const char *kLocalNeighbour6 = "fd31::9";
    // With setFarNetwork: addresses beyond the local network, on a dummy link of the server's
    // namespace, which answers them in clear and through the tunnel alike.
    static constexpr const char *kFarAddress = "198.51.100.1";
    static constexpr const char *kFarAddress6 = "fd32::1";
    static constexpr const char *kUsername = "acmebob";
    static constexpr const char *kPassword = "s3cret \"quoted\" \\ pass";
    // The subject name (CN) of the server's certificate.
    static constexpr const char *kServerName = "orbisgate-test-server";

    // The server's key, and what its certificate (from the lab's CA) is made for.
    enum class ServerKey { EcP256, Rsa1024, Rsa2048 };
    enum class ServerUsage {
        TlsServer,  // key usage and extended key usage of a server (serverAuth)
        ClientOnly, // a client's certificate: extended key usage clientAuth only
        Unstated,   // neither key usage nor extended key usage
    };

    // An account the test server accepts: the VPN user name and its password.
    struct Account {
        QString username;
        QString password;
    };

    OpenvpnLab();
    ~OpenvpnLab();
    OpenvpnLab(const OpenvpnLab &) = delete;
    OpenvpnLab &operator=(const OpenvpnLab &) = delete;

    // Why the lab cannot run here (not root, no ip netns, no openvpn), or empty.
    static QString unavailableReason();

    // The accounts the server accepts (before setUp); kUsername with kPassword by default.
    void setAccounts(QList<Account> accounts) { m_accounts = std::move(accounts); }

    // The transport the server listens on and the client profile names: "udp" (default) or "tcp".
    void setProtocol(const QString &protocol) { m_protocol = protocol; }
    // Lines added to the server's config (before setUp), e.g. pushed options.
    void setExtraServerConfig(const QString &lines) { m_extraServerConfig = lines; }
    // Replaces the server's user name and password check (before setUp): a shell script that
    // openvpn runs with the via-file argument (line 1 user, line 2 password); exit 0 accepts.
    void setVerifyScript(const QByteArray &script) { m_verifyScript = script; }

    // The server's certificate (before setUp); an EC P-256 key for a TLS server by default.
    void setServerCertificate(ServerKey key, ServerUsage usage) {
        m_serverKey = key;
        m_serverUsage = usage;
    }

    // The veth pair also carries IPv6 (before setUp): kServerAddress6 and kLocalNeighbour6 on
    // the server's end, kClientAddress6 on the client's, and the client's IPv6 default route
    // goes via kServerAddress6.
    void setLocalIpv6(bool on) { m_localIpv6 = on; }
    // The far network (before setUp): kFarAddress and kFarAddress6 on a link of the server's
    // namespace alone, and the client's IPv4 default route via kServerAddress.
    void setFarNetwork(bool on) { m_farNetwork = on; }
    bool localIpv6() const { return m_localIpv6; }

    // Builds everything; false with the reason in error.
    bool setUp(QString *error);

    // What the server has written since the last call (a long-running lab drains it, so the
    // server never blocks on a full pipe).
    QByteArray takeServerOutput();
    bool serverIsRunning() const { return m_server && m_server->state() != QProcess::NotRunning; }
    // Stops the server's openvpn (SIGSTOP) and lets it go on (SIGCONT), by its PID: a server
    // that stops answering without closing anything. True once the process is in that state.
    bool pauseServer();
    bool resumeServer();

    QString clientNamespace() const { return m_clientNamespace; }
    // The veth ends in the client and in the server namespace.
    QString clientInterface() const { return m_clientInterface; }
    QString serverInterface() const { return m_serverInterface; }
    QString serverNamespace() const { return m_serverNamespace; }
    QString directory() const { return m_dir.path(); }
    // A client profile for the server with its CA and tls-crypt key inline; no remote, so
    // the host takes the server's address from "Server".
    QString clientProfile() const { return m_clientProfile; }

    // PIDs of the openvpn processes a host started with this runtime directory.
    static QList<int> openvpnProcesses(const QString &runtimeDirectory);

    // Runs a command to its end inside the client namespace; its exit code (-1: timed out).
    int runInClient(const QStringList &command, int timeoutMs = 15000, QString *output = nullptr) const;
    static int run(const QStringList &command, int timeoutMs = 15000, QString *output = nullptr);

    // Sends this many bytes from the client namespace to an echo service on the server's
    // tunnel address and reads them back; false with the reason in error.
    bool echoThroughTunnel(int bytes, QString *error) const;

private:
    bool makePki(QString *error);
    bool startServer(QString *error);
    QList<QStringList> networkSteps() const;
    bool signalServer(int signal, bool stopped);
    void tearDown();

    QList<Account> m_accounts{{QString::fromLatin1(kUsername), QString::fromLatin1(kPassword)}};
    QTemporaryDir m_dir;
    QString m_serverNamespace;
    QString m_clientNamespace;
    QString m_clientProfile;
    QString m_clientInterface;
    QString m_serverInterface;
    QString m_protocol = QStringLiteral("udp");
    QString m_extraServerConfig;
    QByteArray m_verifyScript;
    ServerKey m_serverKey = ServerKey::EcP256;
    ServerUsage m_serverUsage = ServerUsage::TlsServer;
    std::unique_ptr<QProcess> m_server;
    bool m_localIpv6 = false;
    bool m_farNetwork = false;
    bool m_namespacesMade = false;
};
