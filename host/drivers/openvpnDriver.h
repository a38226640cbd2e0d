#pragma once

#include "dns/tunnelDns.h"
#include "dns/upDownReader.h"
#include "managementLine.h"
#include "openvpnChallenge.h"
#include "openvpnProxyRoute.h"
#include "tunnelDriver.h"

#include <QLocalSocket>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <optional>

// Where and how the openvpn driver runs openvpn.
struct OpenvpnOptions {
    QString runtimeDirectory = QStringLiteral("/run/orbisgate-openvpn");
    QString program = QStringLiteral("/usr/sbin/openvpn");
    QString device = QStringLiteral("orbisgate0");
    int connectTimeoutMs = 30000; // from start (or the loss of a tunnel that was up) to CONNECTED
    int stopTimeoutMs = 5000;     // from SIGTERM to SIGKILL
    // Where systemd-resolved does not run: the host's DNS forwarder, the loopback address it listens
    // on, the resolv.conf it reads the local network's resolvers from, and resolvconf.
    QString dnsmasq = DnsForwarder::kDefaultProgram;
    QHostAddress dnsForwarderAddress = QHostAddress(DnsForwarder::kDefaultAddress);
    QString resolvConf = QStringLiteral("/etc/resolv.conf");
    QString resolvconf = QStringLiteral("/sbin/resolvconf");
};

// A real tunnel: openvpn with a config rebuilt from the server's profile, driven over its
// management socket. The credentials travel only over that socket.
class OpenvpnDriver : public TunnelDriver {
    Q_OBJECT
public:
    explicit OpenvpnDriver(OpenvpnOptions options, QObject *parent = nullptr);
    ~OpenvpnDriver() override;

    // Makes the runtime directory and cleans up what a previous run left; call once.
    bool prepare(QString *error);

    void start(const TunnelRequest &request) override;
    void stop() override;
    TunnelStatus status() const override { return m_status; }
    TrafficCounters counters() const override;
    bool answerChallenge(const QString &answer) override;
    bool answerProxyCredentials(const QString &username, const QString &password) override;
    // openvpn's own restart (SIGUSR1): RECONNECTING, then a fresh hold and password exchange.
    void reconnectNow(const QString &why) override;

    // The options the host puts after the config, in order: its device, its management
    // socket, credentials only over that socket, no scripts, no compression.
    static QStringList hostArguments(const QString &device, const QString &managementSocket);

private:
    QString runFile(const QString &name) const;
    QStringList arguments() const;
    void launch();
    void refuse(DriverFailure failure, const QString &why);
    void fail(DriverFailure failure, const QString &why);
    // What an unasked end means now: openvpn never got the tunnel up, or a tunnel was lost.
    DriverFailure failureWhileRunning() const;
    void noteFailure(DriverFailure failure, const QString &why);
    void tryManagement();
    void onManagementConnected();
    void onManagementReadable();
    void onManagementClosed();
    void handle(const ManagementLine &line);
    void onState(const ManagementLine &line);
    void onUpDown(const UpDownEvent &event);
    void onHold(const QString &text);
    void answerPassword(const QString &realm);
    void onAuthNeeded(const ManagementLine &line);
    void onAuthFailed(const ManagementLine &line);
    void onProxyCredentialsNeeded(const ManagementLine &line);
    void sendCredentials(const QString &username, const QString &password);
    // Only over the management socket, in this realm, and never logged.
    void sendToRealm(const QString &realm, const QString &username, const QString &password);
    void sendDynamicAnswer();
    void send(const QString &command);
    void onOutput();
    void onProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void readLastManagementLines();
    void onProcessError(QProcess::ProcessError error);
    void finish();
    void forgetCredentials();
    void setStatus(TunnelStatus status);

    OpenvpnOptions m_options;
    TunnelStatus m_status = TunnelStatus::Disconnected;
    QProcess m_process;
    QLocalSocket m_management;
    QByteArray m_managementBuffer;
    QByteArray m_outputBuffer;
    QStringList m_lastOutput; // openvpn's own last words, for when it dies before the socket
    QTimer m_managementRetry;
    QTimer m_connectDeadline;
    QTimer m_killTimer;
    QTimer m_holdRelease;           // openvpn's pause before its next attempt, while it waits on the hold
    bool m_releaseNextHold = false; // the host asked for the attempt: no pause before it
    QString m_username;
    QString m_password;
    // A one-time code the server asked for. openvpn waits for the credentials while
    // m_authPending; a static challenge is answered together with them, a dynamic one in
    // place of them once openvpn asks again.
    bool m_authPending = false;
    bool m_staticChallengeWaits = false;
    std::optional<DynamicChallenge> m_dynamicChallenge;
    std::optional<QString> m_dynamicAnswer;
    // The proxies the config goes through, and the realm of the proxy's question that waits for
    // the owner's answer (empty when none waits). m_proxyAnswered: a pair went to the proxy in this
    // connect and the tunnel got no further since, so a question now means the proxy refused it.
    ProxyRoute m_proxyRoute;
    QString m_proxyQuestionRealm;
    bool m_proxyAnswered = false;
    TrafficCounters m_byteCount;
    bool m_stopping = false;
    bool m_readingLastLines = false; // after openvpn exited, before finish()
    // The first unasked failure since start(), reported as the tunnel goes down.
    struct Failure {
        DriverFailure failure;
        QString why;
    };
    std::optional<Failure> m_failure;
    UpDownReader m_upDown;
    TunnelDns m_dns;
};
