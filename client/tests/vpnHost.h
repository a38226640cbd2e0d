#pragma once
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// The real VPN host with its simulated driver, on a socket in a private folder, its log kept for
// the test. Stopped (SIGTERM, by its PID) when the object goes away.
class VpnHost {
public:
    explicit VpnHost(QStringList simulatedDriverOptions = {});
    ~VpnHost();

    bool start();
    void stop();
    // Ends the host at once (SIGKILL), as a crash would, and waits until it is gone.
    void kill();
    QString socketPath() const { return m_dir.filePath(QStringLiteral("vpnhost.sock")); }

    // Everything the host has written to its log so far.
    QString log();
    // The connects the host was asked for so far, as its own log counts them.
    int connectRequests();

private:
    QStringList m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_log;
};

} // namespace TestSupport
