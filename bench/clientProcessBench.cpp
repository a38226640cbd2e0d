// Whole-process figures of the client next to a bare Qt Quick Controls window: start-up to the
// first rendered frame (login screen, and connect screen with a live session), peak memory after
// start and over a simulated hour of connected time, and CPU while connected and idle. Runs under
// Xvfb in a private D-Bus session with a keyring (./dev bench sets that up), with its own dev
// backend on the port the client is built for and its own host on the client's socket.

#include "Screens/Connect/vpn/VpnChannel.h"
#include "benchRow.h"
#include "clientProcesses.h"
#include "components/api.h"
#include "components/clientRoot.h"
#include "components/credentialStore.h"
#include "components/preferenceStore.h"
#include "model/Info.h"
#include "stopByPid.h"
#include "testSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

using namespace TestSupport;

namespace {

constexpr int kStartRounds = 7;
constexpr int kFirstFrameTimeoutMs = 30000;
constexpr int kAfterStartMs = 3000;
constexpr int kCpuWindows = 3;
constexpr int kCpuWindowMs = 15000;
constexpr int kHourRounds = 3;
constexpr int kHourSpeed = 240; // a simulated hour in 15 s
constexpr qint64 kHourSeconds = 3600;
constexpr double kGrowthToleranceMb = 1.0;

struct Services {
    QTemporaryDir data;
    QProcess backend;
    QProcess host;
    QString hostSocket;

    ~Services()
    {
        stopByPid(host, 10000);
        stopByPid(backend, 10000);
    }

    bool startBackend(const ClientSettings &settings)
    {
        const QString pki = QFileInfo(settings.extraCaPath).absolutePath();
        const QString port = settings.backendHost.section(QLatin1Char(':'), 1);
        backend.setProgram(QStringLiteral(ORBISGATE_DEVBACKEND_BIN));
        backend.setArguments({"--listen", "127.0.0.1:" + port, "--data", data.filePath("backend"), "--tls-cert",
                              pki + "/server.crt", "--tls-key", pki + "/server.key"});
        backend.setStandardErrorFile(data.filePath("backend.log"));
        backend.start();
        QByteArray out;
        for (int i = 0; i < 300 && !out.contains("listening https"); ++i) {
            backend.waitForReadyRead(100);
            out += backend.readAllStandardOutput();
            if (backend.state() == QProcess::NotRunning)
                return false;
        }
        return out.contains("listening https");
    }

    bool startHost(int eventSpeed)
    {
        stopByPid(host, 10000);
        host.setProgram(QStringLiteral(ORBISGATE_VPNHOST_BIN));
        host.setArguments({"--socket", hostSocket, "--driver", "simulated", "--sim-connect-delay", "200",
                           "--sim-disconnect-delay", "100", "--sim-event-speed", QString::number(eventSpeed)});
        host.setStandardErrorFile(data.filePath("host.log"));
        host.start();
        for (int i = 0; i < 100; ++i) {
            if (QFileInfo(hostSocket).exists() && QFileInfo(hostSocket).lastModified().isValid() &&
                host.state() == QProcess::Running) {
                settle(100);
                VpnChannel::configure(hostSocket);
                return true;
            }
            settle(50);
        }
        return false;
    }
};

// The tunnel as the driver sees it through its own subscription to the host's events.
struct TunnelWatch {
    QString status;
    qint64 seconds = 0;

    void listen()
    {
        VpnChannel::eventChannelListener([this](const QVariant &event) {
            const EventMessage message = EventMessage::fromJson(event);
            if (message.type == QLatin1String("status"))
                status = message.status.value_or(QString());
            if (message.type == QLatin1String("duration"))
                seconds = message.hour.value_or("0").toLongLong() * 3600 + message.minute.value_or("0").toLongLong() * 60 +
                          message.second.value_or("0").toLongLong();
        });
    }
    bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        return TestSupport::waitUntil(condition, std::chrono::milliseconds(timeoutMs));
    }
};

// Signs the demo user in and stores the session, the chosen server and its security as the
// client does, so a client started with this configuration opens on the connect screen.
bool storeLiveSession(ServerItem *server)
{
    if (!signInDemoUser(QStringLiteral("bench")))
        return false;
    InfoModel::isRemember = true;
    InfoModel::saveLoginSuccInfoMsg();
    if (!run(InfoModel::getAndUpdateServerList()) || InfoModel::serverList.isEmpty())
        return false;
    *server = InfoModel::serverList.constFirst();
    run([](QString chosen) -> QCoro::Task<> {
        PreferenceStore *prefs = co_await PreferenceStore::handle();
        prefs->setString(QStringLiteral("SPKey_SERVER"), chosen);
        prefs->flush();
    }(server->server));
    return waitUntil([] { return run(CredentialStore::read(QStringLiteral("SPKey_TOKEN"))) == InfoModel::token; },
                     std::chrono::seconds(10));
}

struct Environments {
    QProcessEnvironment base;
    QString sessionConfig; // the preference folder holding the live session
    QTemporaryDir caches;  // one cache folder per program kind, as a desktop keeps across launches

    // For the login screen a fresh preference folder; every process a cache that an earlier
    // launch of the same kind filled (Mesa's shader cache: without it every start compiles
    // every shader in software, which no desktop with a previous launch does).
    QProcessEnvironment make(QTemporaryDir &scratch, bool liveSession, const QString &cacheName) const
    {
        QProcessEnvironment environment = base;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches.filePath(cacheName));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           liveSession ? sessionConfig : scratch.filePath(QStringLiteral("config")));
        return environment;
    }
};

enum class Kind { Floor, Login, Connect };

QString cacheName(Kind kind)
{
    return kind == Kind::Floor ? QStringLiteral("floor") : kind == Kind::Login ? QStringLiteral("login") : QStringLiteral("connect");
}

// The login screen ends any stored session (its token) when it opens; the connect screen's runs
// get the session back first.
void restoreSession()
{
    run(CredentialStore::write(QStringLiteral("SPKey_TOKEN"), InfoModel::token));
}

QString program(Kind kind)
{
    return QString::fromUtf8(kind == Kind::Floor ? ORBISGATE_FLOOR_BIN : ORBISGATE_CLIENT_BIN);
}

bool startUpRounds(const Environments &environments, QList<double> *floor, QList<double> *login, QList<double> *connect)
{
    const Kind kinds[] = {Kind::Floor, Kind::Login, Kind::Connect};
    for (int round = -1; round < kStartRounds; ++round) { // round -1 fills the caches, unmeasured
        for (int i = 0; i < 3; ++i) {
            const Kind kind = kinds[(i + round + 3) % 3]; // each kind goes first, second and third in turn
            QTemporaryDir scratch;
            ProbedProcess process;
            if (kind == Kind::Connect)
                restoreSession();
            if (!process.start(program(kind), environments.make(scratch, kind == Kind::Connect, cacheName(kind))))
                return false;
            const std::optional<double> ms = process.waitForFirstFrame(kFirstFrameTimeoutMs);
            const QByteArray expected = kind == Kind::Floor ? "-" : kind == Kind::Login ? "/login" : "/connect";
            if (!ms || process.firstFrameShows() != expected) {
                std::fprintf(stderr, "no first frame from %s:\n%s\n", qPrintable(program(kind)),
                             qPrintable(process.recentOutput()));
                return false;
            }
            if (round >= 0)
                (kind == Kind::Floor ? floor : kind == Kind::Login ? login : connect)->append(*ms);
            process.stop();
        }
    }
    return true;
}

struct Pair {
    QTemporaryDir floorScratch, clientScratch;
    ProbedProcess floor, client;

    bool start(const Environments &environments)
    {
        restoreSession();
        return floor.start(program(Kind::Floor), environments.make(floorScratch, false, cacheName(Kind::Floor))) &&
               client.start(program(Kind::Connect), environments.make(clientScratch, true, cacheName(Kind::Connect))) &&
               floor.waitForFirstFrame(kFirstFrameTimeoutMs) && client.waitForFirstFrame(kFirstFrameTimeoutMs) &&
               client.firstFrameShows() == "/connect";
    }
};

double megabytes(qint64 kb) { return double(kb) / 1024.0; }

bool connectTunnel(TunnelWatch &watch, const ServerItem &server)
{
    run(VpnChannel::connect(server.server, InfoModel::tenantCode + InfoModel::username, InfoModel::password,
                            server.security));
    return watch.waitFor([&] { return watch.status == QLatin1String("connected"); }, 10000);
}

bool disconnectTunnel(TunnelWatch &watch)
{
    run(VpnChannel::disconnect());
    return watch.waitFor([&] { return watch.status == QLatin1String("disconnected"); }, 10000);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "clientProcess: needs an X display and a D-Bus session with a keyring (see ./dev bench)\n");
        return 2;
    }
    const ClientSettings settings = ClientSettings::fromBuild();
    Services services;
    services.hostSocket = settings.hostSocketPath;
    QDir().mkpath(QFileInfo(services.hostSocket).absolutePath());
    ClientRoot::install(settings);
    if (!services.startBackend(settings) || !services.startHost(1)) {
        std::fprintf(stderr, "clientProcess: the dev backend or the host did not start\n");
        return 1;
    }
    ServerItem server;
    if (!storeLiveSession(&server)) {
        std::fprintf(stderr, "clientProcess: could not store a live session\n");
        return 1;
    }
    run([]() -> QCoro::Task<> { (co_await PreferenceStore::handle())->flush(); }());
    Environments environments;
    environments.base = QProcessEnvironment::systemEnvironment();
    environments.sessionConfig = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));

    QList<double> floorStart, loginStart, connectStart;
    if (!startUpRounds(environments, &floorStart, &loginStart, &connectStart))
        return 1;
    benchRow::ratioRow(QStringLiteral("cold start to first frame: login screen"), floorStart, loginStart, "ms", 1.3);
    benchRow::ratioRow(QStringLiteral("cold start to first frame: connect screen"), floorStart, connectStart, "ms", 1.3);

    // CPU while connected and idle: the client and the floor side by side over the same windows.
    TunnelWatch watch;
    watch.listen();
    {
        Pair pair;
        if (!pair.start(environments) || !connectTunnel(watch, server)) {
            std::fprintf(stderr, "clientProcess: the connected client did not come up:\n%s\n",
                         qPrintable(pair.client.recentOutput()));
            return 1;
        }
        settle(2000);
        const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
        QList<double> floorCpu, clientCpu, extra;
        for (int window = 0; window < kCpuWindows; ++window) {
            const qint64 floor0 = pair.floor.cpuTicks(), client0 = pair.client.cpuTicks();
            settle(kCpuWindowMs);
            const double seconds = kCpuWindowMs / 1000.0;
            floorCpu << 100.0 * double(pair.floor.cpuTicks() - floor0) / ticksPerSecond / seconds;
            clientCpu << 100.0 * double(pair.client.cpuTicks() - client0) / ticksPerSecond / seconds;
            extra << clientCpu.constLast() - floorCpu.constLast();
        }
        const double above = benchRow::median(extra);
        benchRow::print(QStringLiteral("CPU connected and idle (% of one core)"),
                        benchRow::number(benchRow::median(floorCpu), "%") + QLatin1Char(' ') + benchRow::spread(floorCpu),
                        benchRow::number(benchRow::median(clientCpu), "%"), QStringLiteral("+%1 %").arg(above, 0, 'f', 2),
                        QStringLiteral("< floor + 0.5 %"), above < 0.5, benchRow::spread(clientCpu));
        if (!disconnectTunnel(watch))
            return 1;
    }

    // Memory: after start, and over a simulated hour of connected time with its events.
    if (!services.startHost(kHourSpeed))
        return 1;
    watch.listen();
    QList<double> floorPeak, startPeak, hourPeak, growth;
    for (int round = 0; round < kHourRounds; ++round) {
        Pair pair;
        if (!pair.start(environments))
            return 1;
        settle(kAfterStartMs);
        floorPeak << megabytes(pair.floor.peakResidentKb());
        startPeak << megabytes(pair.client.peakResidentKb());
        watch.seconds = 0;
        if (!connectTunnel(watch, server) || !watch.waitFor([&] { return watch.seconds >= 120; }, 10000))
            return 1;
        const qint64 early = pair.client.peakResidentKb();
        if (!watch.waitFor([&] { return watch.seconds >= kHourSeconds; }, 120000))
            return 1;
        settle(500);
        hourPeak << megabytes(pair.client.peakResidentKb());
        growth << megabytes(pair.client.peakResidentKb() - early);
        if (!disconnectTunnel(watch))
            return 1;
    }
    auto extraRow = [](const QString &figure, const QList<double> &floors, const QList<double> &values) {
        const double extra = benchRow::median(values) - benchRow::median(floors);
        benchRow::print(figure, benchRow::number(benchRow::median(floors), "MB", 1) + QLatin1Char(' ') + benchRow::spread(floors),
                        benchRow::number(benchRow::median(values), "MB", 1), QStringLiteral("%1%2 MB").arg(QLatin1String(extra >= 0 ? "+" : "")).arg(extra, 0, 'f', 1),
                        QStringLiteral("<= floor + 25 MB"), extra <= 25.0, benchRow::spread(values));
    };
    extraRow(QStringLiteral("peak memory after start (connect screen)"), floorPeak, startPeak);
    extraRow(QStringLiteral("peak memory after 1 h connected"), floorPeak, hourPeak);
    const double grown = benchRow::median(growth);
    benchRow::print(QStringLiteral("peak memory growth over the hour"), QStringLiteral("-"),
                    QStringLiteral("%1%2 MB").arg(QLatin1String(grown >= 0 ? "+" : "")).arg(grown, 0, 'f', 2), QStringLiteral("-"),
                    QStringLiteral("no growth (<= %1 MB)").arg(kGrowthToleranceMb, 0, 'f', 0), grown <= kGrowthToleranceMb,
                    benchRow::spread(growth));
    VpnChannel::configure(QString());
    return 0;
}
