/*
 * Builds an OpenVPN server and a place for its client on one machine: two network namespaces
 * joined by a veth pair, short-lived keys and certificates, and an openvpn process. setUp() runs
 * the network steps, makePki() and startServer() in that order, because the server binds an
 * address from the first and reads files from the second. The settings held in members, such as
 * protocol, key kind and accounts, take effect during setUp() and must be set before it.
 * Afterwards tests run commands in the namespaces, pause the server or take its output, and
 * tearDown() stops the server before it removes the namespaces.
 */
#include "openvpnLab.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kServerStartTimeoutMs = 10000;

bool writeFile(const QString &path, const QByteArray &contents, QFile::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        return false;
    file.close();
    // Empty permissions mean that the file keeps those it was created with. Others are set only
    // after the contents are written and closed.
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// The extensions of the server's certificate for each usage.
QByteArray serverExtensions(OpenvpnLab::ServerUsage usage, bool rsa) {
    switch (usage) {
    case OpenvpnLab::ServerUsage::TlsServer:
        // An RSA key may encrypt the key exchange, while an EC key takes part in a key agreement,
        // so the key usage has to follow the kind of key.
        return rsa ? "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                     "extendedKeyUsage=serverAuth\n"
                   : "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\n"
                     "extendedKeyUsage=serverAuth\n";
    // The certificate is valid but made for clients, so a client whose profile says
    // "remote-cert-tls server" refuses it.
    case OpenvpnLab::ServerUsage::ClientOnly:
        return "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=clientAuth\n";
    case OpenvpnLab::ServerUsage::Unstated:
        break;
    }
    // Without any key usage, "remote-cert-tls server" has nothing to confirm the server's role and
    // refuses this certificate as well.
    return "basicConstraints=CA:FALSE\n";
}

// openssl req's arguments for a new key of this kind.
QStringList newKeyArguments(OpenvpnLab::ServerKey key) {
    switch (key) {
    case OpenvpnLab::ServerKey::Rsa1024:
        return {"-newkey", "rsa:1024"};
    case OpenvpnLab::ServerKey::Rsa2048:
        return {"-newkey", "rsa:2048"};
    case OpenvpnLab::ServerKey::EcP256:
        break;
    }
    return {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"};
}

// A file that cannot be read looks the same as an empty one, so callers read only what an earlier
// step has just made.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The PID keeps test processes that run at the same time apart. Two labs within one process would
// get the same names, so only one of them can be set up at a time.
OpenvpnLab::OpenvpnLab() {
    const QString tag = QString::number(::getpid());
    m_serverNamespace = QStringLiteral("ogtest-srv-%1").arg(tag);
    m_clientNamespace = QStringLiteral("ogtest-cli-%1").arg(tag);
}

OpenvpnLab::~OpenvpnLab() {
    tearDown();
}

QString OpenvpnLab::unavailableReason() {
    if (::geteuid() != 0)
        return QStringLiteral("the tunnel lab needs root (network namespaces and a tun device)");
    if (QStandardPaths::findExecutable(QStringLiteral("openvpn"), {"/usr/sbin", "/usr/bin", "/sbin"})
            .isEmpty())
        return QStringLiteral("openvpn is not installed");
    if (!QFileInfo::exists(QStringLiteral("/dev/net/tun")))
        return QStringLiteral("/dev/net/tun is missing");
    // Tries the command for real, which fails both when ip is not there and when it does not know
    // namespaces.
    if (run({"ip", "netns", "list"}) != 0)
        return QStringLiteral("ip netns is not available");
    return {};
}

// Returns the exit code, or -1 when the program could not start, ran out of time or crashed. The
// command must have at least one element. On a timeout or failed start the output argument stays
// untouched, so callers should pass in an empty string.
int OpenvpnLab::run(const QStringList &command, int timeoutMs, QString *output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.constFirst(), command.mid(1));
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QList<int> OpenvpnLab::openvpnProcesses(const QString &runtimeDirectory) {
    QList<int> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // The arguments in cmdline are separated by null bytes, but the config path lies within
        // one of them, so a plain search finds it. Entries that are not numbers are skipped, and a
        // process that ends between listing and opening just fails to open.
        if (isPid && cmdline.open(QIODevice::ReadOnly) &&
            cmdline.readAll().contains(runtimeDirectory.toLocal8Bit() + "/client.conf"))
            pids << pid;
    }
    return pids;
}

int OpenvpnLab::runInClient(const QStringList &command, int timeoutMs, QString *output) const {
    return run(QStringList{"ip", "netns", "exec", m_clientNamespace} + command, timeoutMs, output);
}

// Starts a one-connection echo service in the server's namespace and sends it data from the
// client's namespace, checking that as many bytes come back. The tunnel must be up already,
// because the service binds the server's tunnel address.
bool OpenvpnLab::echoThroughTunnel(int bytes, QString *error) const {
    // perl is part of every Debian system; its sockets are enough for a bounded echo.
    const QString serve =
        QStringLiteral("use IO::Socket::INET; my $s = IO::Socket::INET->new(LocalAddr => '%1', LocalPort => "
                       "5001, Listen => 1, "
                       "ReuseAddr => 1) or die $!; print \"ready\\n\"; $| = 1; my $c = $s->accept or die; "
                       "while (sysread($c, my $b, 65536)) { syswrite($c, $b) }")
            .arg(QString::fromLatin1(kServerTunnelAddress));
    // Sends blocks of at most 16384 bytes and reads each one back before the next, so the two ends
    // never block each other with full buffers. 40000 bytes go out as 16384, 16384 and 7232; after
    // the first block 23616 are left, and the inner loop waits until 16384 have returned.
    const QString send =
        QStringLiteral(
            "use IO::Socket::INET; my $c = IO::Socket::INET->new(PeerAddr => '%1', PeerPort => 5001, Timeout "
            "=> 5) or die $!; "
            "my $left = %2; my $back = 0; while ($left > 0) { my $n = $left < 16384 ? $left : 16384; "
            "syswrite($c, 'x' x $n) == $n or die 'short write'; $left -= $n; while ($back < %2 - $left) { "
            "my $got = sysread($c, my $b, 65536) or die 'closed'; $back += $got } } print \"echoed "
            "$back\\n\";")
            .arg(QString::fromLatin1(kServerTunnelAddress))
            .arg(bytes);
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("ip"), {"netns", "exec", m_serverNamespace, "perl", "-e", serve});
    bool ready = false;
    // Waits up to 5 seconds, in 50 steps of 100 ms. The service prints "ready" only once it
    // listens, and setting $| right after flushes that line, so the client cannot connect too
    // early.
    for (int i = 0; i < 50 && !ready && server.state() != QProcess::NotRunning; ++i)
        ready = server.waitForReadyRead(100) && server.readAll().contains("ready");
    QString output;
    const int sent = ready ? runInClient({"perl", "-e", send}, 15000, &output) : -1;
    // After a full transfer the service ends by itself when the client closes. It is still here
    // when the client failed or never connected.
    if (server.state() != QProcess::NotRunning) {
        ::kill(pid_t(server.processId()), SIGTERM);
        server.waitForFinished(2000);
    }
    if (sent != 0) {
        *error = ready ? QStringLiteral("the transfer failed: %1").arg(output)
                       : QStringLiteral("the echo service did not start");
        return false;
    }
    return true;
}

bool OpenvpnLab::setUp(QString *error) {
    // Linux allows 15 characters for an interface name, so the PID is cut to its last five digits:
    // 1234567 gives ogs34567, 8 characters.
    m_serverInterface = QStringLiteral("ogs%1").arg(::getpid() % 100000);
    m_clientInterface = QStringLiteral("ogc%1").arg(::getpid() % 100000);
    for (const QStringList &step : networkSteps()) {
        QString output;
        if (run(step, 5000, &output) != 0) {
            *error = QStringLiteral("%1: %2").arg(step.join(u' '), output);
            return false;
        }
        // Set after the first step that succeeds, which adds a namespace, so tearDown() cleans up
        // even when a later step fails.
        m_namespacesMade = true;
    }
    return makePki(error) && startServer(error);
}

// The ip commands that make the namespaces, the veth pair and, when asked for, IPv6 on it and
// the far network, in the order they must run.
QList<QStringList> OpenvpnLab::networkSteps() const {
    const QString server = m_serverNamespace;
    const QString client = m_clientNamespace;
    const QString veth = m_serverInterface;
    const QString peer = m_clientInterface;
    // "ip -n" runs a single ip command inside the named namespace.
    const auto onServer = [&](const QStringList &arguments) {
        return QStringList{"ip", "-n", server} + arguments;
    };
    const auto onClient = [&](const QStringList &arguments) {
        return QStringList{"ip", "-n", client} + arguments;
    };
    const auto prefix = [](const char *address, int length) {
        return QStringLiteral("%1/%2").arg(QLatin1String(address)).arg(length);
    };
    // The namespaces come first because the veth pair is created with one end directly in each, so
    // the machine's own namespace never holds either end. Addresses and links follow, since the
    // optional routes below need a link that is up.
    QList<QStringList> steps{
        {"ip", "netns", "add", server},
        {"ip", "netns", "add", client},
        {"ip", "link", "add", veth, "netns", server, "type", "veth", "peer", "name", peer, "netns", client},
        onServer({"addr", "add", prefix(kServerAddress, 24), "dev", veth}),
        onServer({"addr", "add", prefix(kLocalNeighbour, 24), "dev", veth}),
        onClient({"addr", "add", "10.231.0.2/24", "dev", peer}),
        onServer({"link", "set", veth, "up"}),
        onClient({"link", "set", peer, "up"}),
        onServer({"link", "set", "lo", "up"}),
        onClient({"link", "set", "lo", "up"}),
    };
    // nodad skips duplicate address detection. Without it a new IPv6 address stays tentative for a
    // moment and cannot be bound yet. The route comes last because its gateway must already be
    // reachable over the link.
    if (m_localIpv6) {
        steps += {
            onServer({"addr", "add", prefix(kServerAddress6, 64), "dev", veth, "nodad"}),
            onServer({"addr", "add", prefix(kLocalNeighbour6, 64), "dev", veth, "nodad"}),
            onClient({"addr", "add", prefix(kClientAddress6, 64), "dev", peer, "nodad"}),
            onClient({"-6", "route", "add", "default", "via", kServerAddress6, "dev", peer}),
        };
    }
    if (m_farNetwork) {
        // A link of the server's namespace alone holds the far addresses. Not a dummy link: not
        // every kernel the lab runs on has them; a veth pair with both ends there does as well.
        const QString far = QStringLiteral("ogfar");
        const QString farPeer = QStringLiteral("ogfar-end");
        // Both ends must be up, or the link has no carrier. The far addresses belong to the
        // server's namespace itself, so packets that follow the client's default route to them are
        // delivered there without forwarding.
        steps += {
            onServer({"link", "add", far, "type", "veth", "peer", "name", farPeer}),
            onServer({"addr", "add", prefix(kFarAddress, 24), "dev", far}),
            onServer({"addr", "add", prefix(kFarAddress6, 64), "dev", far, "nodad"}),
            onServer({"link", "set", far, "up"}),
            onServer({"link", "set", farPeer, "up"}),
            onClient({"route", "add", "default", "via", kServerAddress, "dev", peer}),
        };
    }
    return steps;
}

bool OpenvpnLab::makePki(QString *error) {
    const QDir dir(m_dir.path());
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    // The second argument says whether the key is RSA; every kind but EcP256 is.
    if (!writeFile(path("server.ext"), serverExtensions(m_serverUsage, m_serverKey != ServerKey::EcP256))) {
        *error = QStringLiteral("cannot write the certificate extensions");
        return false;
    }
    // The order matters: the CA's key and certificate must exist before the server's request can
    // be signed. -nodes leaves the keys without a passphrase, so neither openssl nor openvpn stops
    // to ask for one.
    const QList<QStringList> steps{
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", path("ca.key"), "-out", path("ca.crt"), "-days", "2", "-subj", "/CN=Orbisgate test CA"},
        QStringList{"openssl", "req"} + newKeyArguments(m_serverKey) +
            QStringList{"-nodes", "-keyout", path("server.key"), "-out", path("server.csr"), "-subj",
                        QStringLiteral("/CN=%1").arg(QLatin1String(kServerName))},
        {"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey",
         path("ca.key"), "-CAcreateserial", "-out", path("server.crt"), "-days", "2", "-extfile",
         path("server.ext")},
        {"openvpn", "--genkey", "tls-crypt", path("tls-crypt.key")},
    };
    for (const QStringList &step : steps) {
        QString output;
        if (run(step, 10000, &output) != 0) {
            *error = QStringLiteral("%1: %2").arg(step.constFirst(), output);
            return false;
        }
    }
    // The CA certificate and the tls-crypt key are written into the profile, so it needs no files
    // beside it. It holds no remote line. For TCP the client side must say tcp-client, while "udp"
    // and the like are used as they are.
    m_clientProfile =
        QStringLiteral("client\ndev tun\nproto %3\nnobind\nremote-cert-tls server\nauth-user-pass\nverb 3\n"
                       "<ca>\n%1</ca>\n<tls-crypt>\n%2</tls-crypt>\n")
            .arg(QString::fromLatin1(readFile(path("ca.crt"))),
                 QString::fromLatin1(readFile(path("tls-crypt.key"))),
                 m_protocol == QLatin1String("tcp") ? QStringLiteral("tcp-client") : m_protocol);
    return true;
}

bool OpenvpnLab::startServer(QString *error) {
    const QDir dir(m_dir.path());
    const QString check = dir.filePath(QStringLiteral("check-password.sh"));
    // openvpn hands the check a file: the user name on line 1, the password on line 2. The
    // script holds only the SHA-256 of "user\npassword" for each account, never a password.
    QByteArray script = "#!/bin/sh\n{ IFS= read -r user; IFS= read -r pass; } < \"$1\"\n"
                        "digest=$(printf '%s\\n%s' \"$user\" \"$pass\" | sha256sum | cut -d' ' -f1)\n"
                        "case \"$digest\" in\n";
    // The digest must cover the same bytes as the shell's printf: user name, one newline,
    // password, and no newline at the end. For alice with password pw that is "alice\npw". Each
    // account becomes one branch that exits with 0; with no accounts there is no branch and
    // everyone is refused.
    for (const Account &account : m_accounts)
        script += "    " +
                  QCryptographicHash::hash(account.username.toUtf8() + '\n' + account.password.toUtf8(),
                                           QCryptographicHash::Sha256)
                      .toHex() +
                  ") exit 0 ;;\n";
    script += "esac\nexit 1\n";
    // A script of the test's own replaces the whole check, so the accounts then no longer count.
    if (!m_verifyScript.isEmpty())
        script = m_verifyScript;
    // openvpn puts the file with the user name and password for the check in this directory, so it
    // has to exist before the first client logs in.
    const QString tmp = dir.filePath(QStringLiteral("server-tmp"));
    // Clients show no certificate and are known by user name and password alone; script-security 2
    // is what allows openvpn to run the check. "dh none" leaves the key exchange to elliptic
    // curves. The first arg() fills %1 to %7 and the second the protocol in %8. Extra lines from
    // the test come last.
    const QString config =
        QStringLiteral(
            "dev tun\nproto %8\nlocal %1\nport 1194\ntopology subnet\nserver 10.232.0.0 255.255.255.0\n"
            "ca %2\ncert %3\nkey %4\ndh none\ntls-crypt %5\nverify-client-cert "
            "none\nusername-as-common-name\n"
            "script-security 2\nauth-user-pass-verify %6 via-file\ntmp-dir %7\nkeepalive 10 60\nverb 3\n")
            .arg(QString::fromLatin1(kServerAddress), dir.filePath("ca.crt"), dir.filePath("server.crt"),
                 dir.filePath("server.key"), dir.filePath("tls-crypt.key"), check, tmp)
            .arg(m_protocol == QLatin1String("tcp") ? QStringLiteral("tcp-server") : m_protocol) +
        m_extraServerConfig + u'\n';
    // The check needs its execute bit, because openvpn starts it as a program.
    if (!writeFile(check, script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !QDir().mkpath(tmp) || !writeFile(dir.filePath("server.conf"), config.toUtf8())) {
        *error = QStringLiteral("cannot write the server's files");
        return false;
    }

    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->start(QStringLiteral("ip"),
                    {"netns", "exec", m_serverNamespace, "openvpn", "--config", dir.filePath("server.conf")});
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    // Ends early when the server exits, for example over a bad extra config line, so a test does
    // not sit through the full 10 seconds.
    while (clock.elapsed() < kServerStartTimeoutMs && m_server->state() != QProcess::NotRunning) {
        m_server->waitForReadyRead(100);
        // What is read here is gone from the pipe, so takeServerOutput() later returns only what
        // came after the start.
        output += m_server->readAll();
        if (output.contains("Initialization Sequence Completed"))
            return true;
    }
    *error =
        QStringLiteral("the test server did not start: %1").arg(QString::fromLocal8Bit(output.right(2000)));
    return false;
}

// Hands over each piece of output once; the next call returns only what has arrived since. Empty
// when no server was started.
QByteArray OpenvpnLab::takeServerOutput() {
    return m_server ? m_server->readAll() : QByteArray();
}

namespace {

// The state letter of a process from /proc/<pid>/stat ('T' when stopped), or 0 when it is gone.
char processState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    // The command name in parentheses may hold anything; the state follows its last ')'.
    const qsizetype end = line.lastIndexOf(')');
    // The state letter stands two places after the last ')'. In "1234 (a) b) T 1" the last ')'
    // closes the name "a) b"-style text, and the letter is T. A line cut short gives 0.
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

} // namespace

// SIGSTOP freezes the process but leaves its sockets open, so clients meet silence and not a
// closed connection.
bool OpenvpnLab::pauseServer() {
    return signalServer(SIGSTOP, true);
}

bool OpenvpnLab::resumeServer() {
    return signalServer(SIGCONT, false);
}

// kill() only delivers the signal, so the state in /proc is watched for up to 2 seconds before
// success is reported. A pause waits for 'T', a resume for any other letter.
bool OpenvpnLab::signalServer(int signal, bool stopped) {
    // ip netns exec replaces itself with openvpn, so the process's PID is the server's.
    if (!serverIsRunning() || ::kill(pid_t(m_server->processId()), signal) != 0)
        return false;
    QDeadlineTimer deadline(2000);
    do {
        const char state = processState(m_server->processId());
        // The process has gone since the signal was sent, so it will never reach the wanted state.
        if (state == 0)
            return false;
        // When pausing, 'T' gives true == true; when resuming, 'S' gives false == false. Both end
        // the wait.
        if ((state == 'T') == stopped)
            return true;
        QThread::msleep(5);
    } while (!deadline.hasExpired());
    return false;
}

// Can be called again, as the destructor does: the server pointer and the flag are cleared, so a
// second call finds nothing to do.
void OpenvpnLab::tearDown() {
    if (m_server && m_server->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_server->processId()), SIGTERM);
        // A paused server acts on the signal only once it goes on.
        ::kill(pid_t(m_server->processId()), SIGCONT);
        // Waiting lets the server close its tun device and leave its namespace before that is
        // deleted. SIGKILL is kept for one that has not ended after 5 seconds.
        if (!m_server->waitForFinished(5000)) {
            ::kill(pid_t(m_server->processId()), SIGKILL);
            m_server->waitForFinished(2000);
        }
    }
    m_server.reset();
    if (m_namespacesMade) {
        // Deleting the namespaces takes the veth pair and its addresses along, so they need no
        // commands of their own. Results are ignored, because after a failed setUp() one of the
        // two may not exist.
        run({"ip", "netns", "del", m_clientNamespace}, 5000);
        run({"ip", "netns", "del", m_serverNamespace}, 5000);
        m_namespacesMade = false;
    }
}
