// The tunnel lab as a program for the real-tunnel demo: two network namespaces, a veth pair and
// a test OpenVPN server that accepts the VPN accounts of a dev backend seed. It writes that seed
// (the base seed with the lab's server in front), prints "ready" and runs until SIGTERM or
// SIGINT; then it stops the server by its PID, deletes the namespaces and the seed it wrote.
// While it runs, a few pings a second go from the client namespace to the server's end of the
// tunnel, so a connected client shows rates; without a tunnel they fail quietly.
#include "labSeed.h"
#include "openvpnLab.h"
#include "signalWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

namespace {

constexpr int kDrainIntervalMs = 200;
constexpr int kTrafficIntervalMs = 1000;

QByteArray readBounded(const QString &path, qint64 limit, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.read(limit + 1);
}

bool writePrivate(const QString &path, const QByteArray &contents, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(contents) != contents.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    ::umask(077); // the seed holds the lab's keys and the accounts' passwords
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the OpenVPN tunnel lab until SIGTERM or SIGINT."));
    parser.addHelpOption();
    const QCommandLineOption baseSeed(QStringLiteral("base-seed"),
                                      QStringLiteral("Dev backend seed to start from."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption seedOut(
        QStringLiteral("seed-out"),
        QStringLiteral("Where to write the seed with the lab's server (removed on exit)."),
        QStringLiteral("FILE"));
    parser.addOptions({baseSeed, seedOut});
    parser.process(app);
    if (!parser.isSet(baseSeed) || !parser.isSet(seedOut) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "openvpn-lab: --base-seed FILE and --seed-out FILE are required\n");
        return 2;
    }
    const QString unavailable = OpenvpnLab::unavailableReason();
    if (!unavailable.isEmpty()) {
        std::fprintf(stderr, "openvpn-lab: %s\n", qPrintable(unavailable));
        return 1;
    }

    // Watch the signals before anything is made, so an early stop still tears it all down.
    SignalWatcher watcher;
    if (!watcher.isValid()) {
        std::fprintf(stderr, "openvpn-lab: cannot watch SIGTERM and SIGINT\n");
        return 1;
    }
    bool stopRequested = false;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [&] {
        stopRequested = true;
        app.quit();
    });

    QString error;
    const QByteArray base = readBounded(parser.value(baseSeed), 4 * 1024 * 1024, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "openvpn-lab: %s\n", qPrintable(error));
        return 1;
    }
    OpenvpnLab lab;
    // The accounts come from the seed, but the profile comes from the lab: a first pass over the
    // seed names the accounts, the second (after setUp) carries the profile.
    const std::optional<LabSeed> accounts = makeLabSeed(base, QString(), &error);
    if (!accounts) {
        std::fprintf(stderr, "openvpn-lab: %s\n", qPrintable(error));
        return 1;
    }
    lab.setAccounts(accounts->accounts);
    if (!lab.setUp(&error)) {
        std::fprintf(stderr, "openvpn-lab: %s\n", qPrintable(error));
        return 1;
    }
    const std::optional<LabSeed> seed = makeLabSeed(base, lab.clientProfile(), &error);
    const QString seedPath = parser.value(seedOut);
    if (!seed || !writePrivate(seedPath, seed->json, &error)) {
        std::fprintf(stderr, "openvpn-lab: %s\n", qPrintable(error));
        QFile::remove(seedPath);
        return 1;
    }

    // The server's log goes on to stderr; a server that stops ends the lab.
    int exitCode = 0;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, &app, [&] {
        const QByteArray output = lab.takeServerOutput();
        std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
        if (!lab.serverIsRunning()) {
            std::fprintf(stderr, "openvpn-lab: the test server stopped\n");
            exitCode = 1;
            app.quit();
        }
    });
    drain.start(kDrainIntervalMs);

    QProcess pinger;
    pinger.setStandardOutputFile(QProcess::nullDevice());
    pinger.setStandardErrorFile(QProcess::nullDevice());
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, &app, [&] {
        if (pinger.state() == QProcess::NotRunning)
            pinger.start(QStringLiteral("ip"),
                         {"netns", "exec", lab.clientNamespace(), "ping", "-q", "-n", "-c", "4", "-i", "0.25",
                          "-s", "1200", "-W", "1", QString::fromLatin1(OpenvpnLab::kServerTunnelAddress)});
    });
    traffic.start(kTrafficIntervalMs);

    std::printf("client-namespace %s\nserver %s\nready\n", qPrintable(lab.clientNamespace()),
                OpenvpnLab::kServerAddress);
    std::fflush(stdout);
    if (!stopRequested)
        app.exec();
    traffic.stop();
    if (pinger.state() != QProcess::NotRunning) {
        ::kill(pid_t(pinger.processId()), SIGTERM);
        pinger.waitForFinished(2000);
    }
    QFile::remove(seedPath);
    return exitCode; // the lab's destructor stops the server and deletes the namespaces
}
