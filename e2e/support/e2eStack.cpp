/*
 * Runs the dev backend, the VPN host and the client as processes over one folder tree, and drives
 * the client through its automation socket. startBackend() makes the certificates that backend and
 * client share, and startClient() hands the client the backend's address, the host's socket and
 * the CA through its environment. These are read when the client starts, so the backend goes
 * first. fill() and signIn() then need a running client with its driver connected. The destructor
 * stops the processes in the order client, host, backend.
 */
#include "e2eStack.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

// The scope gets 12 of the UUID's 32 hex digits. It is set once per stack, so a restarted client
// gets the same one while another stack gets its own.
E2eStack::E2eStack()
    : m_scope(QStringLiteral("OrbisgateE2e-") + QUuid::createUuid().toString(QUuid::Id128).left(12)) {
    for (const char *folder : {"client", "client/.config", "client/.local/share", "client/.cache",
                               "client/run", "backend", "host", "pki"}) {
        QDir().mkpath(path(QLatin1String(folder)));
    }
    // The client gets this folder as XDG_RUNTIME_DIR, which the XDG specification wants accessible
    // to its owner only.
    QFile::setPermissions(path(QStringLiteral("client/run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

E2eStack::~E2eStack() {
    // The client ends while the services it uses are still up.
    stopClient();
    stopHost();
    if (m_backend.stop(E2eLimits::kStopLimitMs) != 0) {
        qWarning().noquote() << "the dev backend did not end cleanly; its output:\n"
                             << m_backend.output().right(4000);
    }
}

void E2eStack::stopHost() {
    if (m_host && m_host->stop(E2eLimits::kStopLimitMs) != 0) {
        qWarning().noquote() << "the vpn host did not end cleanly; its output:\n"
                             << m_host->output().right(4000);
    }
}

bool E2eStack::makePki() {
    // True only for a normal exit with code 0. A program that cannot be started or overruns the
    // limit fails the first test, and the QProcess destructor kills one still running.
    auto openssl = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("openssl"), arguments);
        return process.waitForFinished(E2eLimits::kStartLimitMs) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    };
    const QString dir = path(QStringLiteral("pki"));
    // TLS clients match the host name against subjectAltName, and signing with x509 -req takes the
    // extensions from this file.
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0) {
        return false;
    }
    // Closing writes out the buffered text before openssl reads the file.
    ext.close();
    // Each step reads files of the earlier ones: CA key, self-signed CA certificate, server key,
    // signing request, then the server certificate signed by the CA. The chain stops at the first
    // failure.
    return openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", dir + "/ca.key"}) &&
           openssl({"req", "-x509", "-new", "-key", dir + "/ca.key", "-days", "2", "-subj", "/CN=e2e CA",
                    "-out", dir + "/ca.crt"}) &&
           openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", dir + "/server.key"}) &&
           openssl({"req", "-new", "-key", dir + "/server.key", "-subj", "/CN=localhost", "-out",
                    dir + "/server.csr"}) &&
           openssl({"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.crt", "-CAkey",
                    dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", dir + "/server.ext", "-out",
                    dir + "/server.crt"});
}

bool E2eStack::startBackend(const QJsonObject &seed) {
    if (!makePki()) {
        return false;
    }
    DevBackendProcess::Options options;
    options.dataDir = backendData();
    options.seedFile = path(QStringLiteral("pki/seed.json"));
    options.certFile = path(QStringLiteral("pki/server.crt"));
    options.keyFile = path(QStringLiteral("pki/server.key"));
    // The journal keeps the tokens the client sent, for the scan for leaked secrets.
    options.journalSecrets = true;
    options.startLimitMs = E2eLimits::kStartLimitMs;
    // An empty seed stands for the fast demo seed, so a caller cannot ask for a backend without
    // data this way. The file has to be written before the backend starts with it.
    return DevBackendProcess::writeSeed(seed.isEmpty() ? DevBackendProcess::fastDemoSeed() : seed,
                                        options.seedFile) &&
           m_backend.start(options);
}

bool E2eStack::startHost(const QStringList &options, const QStringList &launcher) {
    stopHost();
    // The old host is stopped first, then its socket file goes, so that a leftover path can
    // neither block the new host nor be taken for it.
    QFile::remove(hostSocket());
    m_host = std::make_unique<VpnHostProcess>(options, launcher);
    return m_host->start(hostSocket(), E2eLimits::kStartLimitMs);
}

QProcessEnvironment E2eStack::clientEnvironment(const QString &driverSocket) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = clientHome();
    // HOME and the XDG folders lead into the stack's own tree, which keeps the user's real
    // settings and data out of the run.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A Chinese desktop: the client starts in Chinese, the road switches to English.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    // Both take precedence over LANG, so an inherited value could undo the Chinese start.
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("ORBISGATE_AUTOMATION_SOCKET"), driverSocket);
    environment.insert(QStringLiteral("ORBISGATE_E2E_BACKEND_HOST"), m_backend.host());
    environment.insert(QStringLiteral("ORBISGATE_E2E_HOST_SOCKET"), hostSocket());
    environment.insert(QStringLiteral("ORBISGATE_E2E_EXTRA_CA"), path(QStringLiteral("pki/ca.crt")));
    environment.insert(QStringLiteral("ORBISGATE_E2E_STORE_SCOPE"), m_scope);
    environment.insert(QStringLiteral("ORBISGATE_E2E_TIME_SCALE"), m_timeScale);
    // Inserted last, so a test's own variables replace any set above.
    environment.insert(m_clientVariables);
    return environment;
}

bool E2eStack::startClient(const QStringList &arguments, const QStringList &launcher) {
    stopClient();
    // Each run has its own socket name, driver-1.sock and then driver-2.sock, so the driver cannot
    // reach a socket left by an earlier run.
    const QString socket = path(QStringLiteral("client/run/driver-%1.sock").arg(++m_clientRuns));
    // A launcher wraps the client: its first word becomes the program, and the client's path
    // follows among the arguments. Without one, the client's path is the program.
    const QStringList command = launcher + QStringList{QStringLiteral(ORBISGATE_CLIENT_BIN)} + arguments;
    return m_client.start(command.constFirst(), command.mid(1), clientEnvironment(socket)) &&
           m_driver.connectTo(socket, E2eLimits::kStartLimitMs);
}

bool E2eStack::stopClient() {
    // Dropped first, so that a later command fails at once instead of waiting for a client that is
    // gone.
    m_driver.disconnect();
    return m_client.stop();
}

// Empties the field with key presses, as a user would: a field holding "demo" gets End and four
// Backspaces. The text is then read back, so success means that the client reports exactly what
// was typed.
bool E2eStack::fill(const QString &field, const QString &text) {
    const qsizetype old = m_driver.text(field).size();
    if (!m_driver.key(field, QStringLiteral("End"))) {
        return false;
    }
    for (qsizetype i = 0; i < old; ++i) {
        if (!m_driver.key(field, QStringLiteral("Backspace"))) {
            return false;
        }
    }
    if (!m_driver.type(field, text) || m_driver.text(field) != text) {
        qWarning().noquote() << "the field" << field << "did not take the typed text";
        return false;
    }
    return true;
}

bool E2eStack::signIn(const QString &username, const QString &password, const QString &tenantCode) {
    // The start limit applies here because the client may still be loading its first screen. The
    // overlay is awaited right before the click, since it would take the press.
    return m_driver.waitForRoute(QStringLiteral("/login"), E2eLimits::kStartLimitMs) &&
           fill(QStringLiteral("usernameInputField"), username) &&
           fill(QStringLiteral("passwordInputField"), password) &&
           fill(QStringLiteral("tenantCodeInputField"), tenantCode) && m_driver.waitForOverlayGone() &&
           m_driver.click(QStringLiteral("loginButton")) && m_driver.waitForRoute(QStringLiteral("/connect"));
}

// A snapshot in which parents come before their children. A process whose parent has already ended
// has a new parent and is not found.
QList<qint64> E2eStack::processTree() const {
    QList<qint64> tree;
    for (const qint64 pid : {m_backend.pid(), m_host ? m_host->pid() : qint64(0), m_client.pid()}) {
        if (pid > 0) {
            tree << pid;
        }
    }
    // Descendants, by the parent PID in /proc/<pid>/stat (the field after the parenthesised name).
    bool grew = true;
    // Names in /proc sort as text, so a child can come before its parent. With root 950, child 999
    // and grandchild 1000, the first pass meets "1000" too early and adds only 999, the second
    // adds 1000, and the third adds nothing and ends the loop.
    while (grew) {
        grew = false;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            // A process may end between the listing and the open; it is skipped.
            if (!isPid || tree.contains(pid) || !stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray text = stat.readAll();
            // The name may itself hold spaces or parentheses, so the split starts after the last
            // one: "999 (a) b) S 950 ..." leaves "S" and "950", and field 1 is the parent.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && tree.contains(fields.at(1).toLongLong())) {
                tree << pid;
                grew = true;
            }
        }
    }
    return tree;
}

// Joined without separators, so this suits a search over everything; consoleOutputs() keeps the
// sources apart.
QByteArray E2eStack::consoleOutput() {
    return m_backend.output() + hostOutput() + m_client.output();
}

QList<std::pair<QString, QByteArray>> E2eStack::consoleOutputs() {
    return {{QStringLiteral("dev backend"), m_backend.output()},
            {QStringLiteral("vpn host"), hostOutput()},
            {QStringLiteral("client"), m_client.output()}};
}
