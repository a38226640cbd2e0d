// orbisgate-vpnhost: owns the tunnel and serves the client's two channels on a local socket.

#include "channelServer.h"
#include "drivers/driverFactory.h"
#include "hostLogging.h"
#include "hostOptions.h"
#include "network/tunnelRecovery.h"
#include "signalWatcher.h"
#include "socketFile.h"
#include "vpnService.h"

#include <QCoreApplication>

#include <grp.h>
#include <sys/stat.h>

namespace {

std::optional<gid_t> lookUpGroup(const QString &name, QString *error) {
    const group *entry = getgrnam(name.toLocal8Bit().constData());
    if (!entry) {
        *error = QStringLiteral("no such group: %1").arg(name);
        return std::nullopt;
    }
    return entry->gr_gid;
}

int fail(const QString &message) {
    qCCritical(lcService, "orbisgate-vpnhost: %s", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    // The host's loop serves sockets, a few timers and child processes: the plain poll loop
    // wakes for a call with fewer system calls than the GLib one.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbisgate-vpnhost"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORBISGATE_VERSION));
    // Each line names its category, so that a support case can pick one area out of the journal
    // (and QT_LOGGING_RULES can turn the others down).
    qSetMessagePattern(
        QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-category}%{category}: %{endif}"
                       "%{if-warning}warning: %{endif}%{if-critical}error: %{endif}%{message}"));

    QString error;
    const std::optional<HostOptions> options = parseHostOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return fail(error);

    std::optional<gid_t> allowedGroup;
    if (!options->allowGroup.isEmpty() && !(allowedGroup = lookUpGroup(options->allowGroup, &error)))
        return fail(error);

    std::unique_ptr<TunnelDriver> driver =
        makeTunnelDriver(options->driver, options->simulated, options->openvpn, &error);
    if (!driver)
        return fail(error);

    if (!prepareSocketDirectory(options->socketPath, allowedGroup, &error) ||
        !clearStaleSocket(options->socketPath, &error))
        return fail(error);

    VpnService service(driver.get(),
                       options->driver == QLatin1String("simulated") ? options->simulated.eventSpeed : 1);
    ChannelServer server(allowedGroup, options->peers);
    QObject::connect(&server, &ChannelServer::connectionAccepted, &service, &VpnService::addConnection);
    // Only a broken listening socket gets here: the service manager starts a fresh host.
    QObject::connect(&server, &ChannelServer::listeningFailed, &app, [&](const QString &reason) {
        qCCritical(lcService, "orbisgate-vpnhost: %s", qPrintable(reason));
        service.shutdown([](bool) { QCoreApplication::exit(1); });
    });

    // Nobody else may reach the socket between its creation and the chmod below.
    const mode_t previousMask = umask(0077);
    const bool listening = server.listen(options->socketPath, &error);
    umask(previousMask);
    if (!listening)
        return fail(error);
    if (!restrictSocketFile(options->socketPath, allowedGroup, &error))
        return fail(error);

    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid())
        return fail(QStringLiteral("cannot watch for SIGTERM"));
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, [&](int signalNumber) {
        qCInfo(lcService, "signal %d: taking the tunnel down and stopping", signalNumber);
        server.close();
        service.shutdown([](bool tunnelDown) {
            if (!tunnelDown)
                qCWarning(lcService, "the tunnel did not go down in time");
            QCoreApplication::exit(tunnelDown ? 0 : 1);
        });
    });

    TunnelRecovery recovery(driver.get(), options->openvpn.device);
    QObject::connect(&recovery, &TunnelRecovery::reconnectWanted, &service, &VpnService::reconnectTunnel);
    recovery.start();

    qCInfo(lcService, "listening on %s with the %s driver", qPrintable(options->socketPath),
           qPrintable(options->driver));
    return app.exec();
}
