#pragma once
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

// The real VPN host with its simulated driver, on a socket in a private folder. Stopped (SIGTERM,
// by its PID) when the object goes away.
class VpnHost {
public:
    explicit VpnHost(QStringList simulatedDriverOptions = {});
    ~VpnHost();

    bool start();
    void stop();
    QString socketPath() const { return m_dir.filePath(QStringLiteral("vpnhost.sock")); }

private:
    QStringList m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace TestSupport
