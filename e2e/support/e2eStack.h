#pragma once
#include "devBackendProcess.h"
#include "driverClient.h"
#include "managedProcess.h"
#include "vpnHostProcess.h"

#include <QTemporaryDir>

#include <memory>
#include <utility>

// The three programs of the road as separate processes in one private folder: the dev backend
// (its own CA and server certificate), the VPN host on its socket and the real client with its
// own home, XDG folders and keychain scope, driven through its automation socket.
class E2eStack {
public:
    E2eStack();
    ~E2eStack();

    bool ok() const { return m_dir.isValid(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString clientHome() const { return path(QStringLiteral("client")); }
    QString backendData() const { return path(QStringLiteral("backend")); }
    QString hostDir() const { return path(QStringLiteral("host")); }

    // The dev backend with this seed (the demo seed when empty).
    bool startBackend(const QJsonObject &seed = {});
    // The host (simulated driver unless options name another); its command is prefixed by
    // `launcher` (e.g. ip netns exec NS) when given.
    bool startHost(const QStringList &options, const QStringList &launcher = {});
    // The client's clock factor (0.05 unless set): durations of the client are scaled by it.
    void setTimeScale(const QString &scale) { m_timeScale = scale; }
    // The client, as a freshly started process that keeps the home of the earlier runs, with these
    // command-line arguments; its command is prefixed by `launcher` (e.g. setpriv ... --) when given.
    bool startClient(const QStringList &arguments = {}, const QStringList &launcher = {});
    // What the client is started with: its home, folders and the road's settings, its automation
    // socket at driverSocket, and the variables set with setClientVariable.
    QProcessEnvironment clientEnvironment(const QString &driverSocket) const;
    // A variable the client is started with from now on (e.g. a display), over the road's own.
    void setClientVariable(const QString &name, const QString &value) {
        m_clientVariables.insert(name, value);
    }
    bool clientRunning() const { return m_client.running(); }
    bool clientEndedCleanly() const { return m_client.endedCleanly(); }
    // Stops the client as a desktop session ends it (SIGTERM); true when it ended by itself, cleanly.
    bool stopClient();
    void stopHost();

    // Signs in through the login form and waits for the connect screen.
    bool signIn(const QString &username, const QString &password, const QString &tenantCode);
    // Empties an input field of the login or password form and types the text into it.
    bool fill(const QString &field, const QString &text);

    DevBackendProcess &backend() { return m_backend; }
    DriverClient &driver() { return m_driver; }
    QString hostSocket() const { return path(QStringLiteral("host/vpnhost.sock")); }

    // PIDs of the three programs (those running) and of all their descendants.
    QList<qint64> processTree() const;
    // The console output of the three programs over the whole road, together and each by name.
    QByteArray consoleOutput();
    QList<std::pair<QString, QByteArray>> consoleOutputs();
    // What the host wrote so far: its record of the requests it served, in order.
    QByteArray hostOutput() { return m_host ? m_host->output() : QByteArray(); }
    // The scope of the client's preferences and keychain entries, unique to this road.
    QString storeScope() const { return m_scope; }

private:
    bool makePki();

    QTemporaryDir m_dir;
    QString m_scope;
    DevBackendProcess m_backend;
    std::unique_ptr<VpnHostProcess> m_host;
    ManagedProcess m_client{QStringLiteral("client")};
    DriverClient m_driver;
    int m_clientRuns = 0;
    QProcessEnvironment m_clientVariables;
    QString m_timeScale = QStringLiteral("0.05");
};
