// Whole-process figures of the client next to a bare Qt Quick Controls window drawn the same way
// (renderer, scale, placement): start-up to the first rendered frame (login screen, and connect
// screen with a live session), peak memory after start, CPU while connected with the rates
// changing three times a second and the time once a second, for each way of drawing; then an hour
// connected in real time with events at their normal rate and five log lines a second. Runs
// under Xvfb in a private D-Bus session with a keyring (./dev bench sets that up), with its own
// dev backend on the port the client is built for and its own host on the client's socket.

#include "Screens/Connect/vpn/VpnChannel.h"
#include "benchRow.h"
#include "clientProcesses.h"
#include "components/api.h"
#include "components/clientRoot.h"
#include "components/credentialStore.h"
#include "components/preferenceStore.h"
#include "devBackendProcess.h"
#include "model/Info.h"
#include "renderSetup.h"
#include "stopByPid.h"
#include "testSupport.h"
#include "vpnHostProcess.h"

#include <QDir>
#include <QFile>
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
constexpr int kCpuWindowMs = 10000;
constexpr int kDefaultHourSeconds = 3600;
constexpr int kFirstMinuteSeconds = 60;
constexpr double kGrowthToleranceMb = 5.0;
// The host's traffic while connected: rates that swing around their mean, so every flow event
// shows new figures, and, for the hour, its log lines at five a second.
const QStringList kConnectedTraffic{"--sim-rate-swing", "50"};
const QStringList kHourTraffic{"--sim-rate-swing", "50", "--sim-log-rate", "5"};

struct Services {
    QTemporaryDir data;
    QProcess backend;
    QProcess host;
    QString hostSocket;

    ~Services() {
        stopByPid(host, 10000);
        stopByPid(backend, 10000);
    }

    bool startBackend(const ClientSettings &settings) {
        const QString pki = QFileInfo(settings.extraCaPath).absolutePath();
        const QString port = settings.backendHost.section(QLatin1Char(':'), 1);
        backend.setProgram(DevBackendProcess::executable());
        backend.setArguments({"--listen", "127.0.0.1:" + port, "--data", data.filePath("backend"),
                              "--tls-cert", pki + "/server.crt", "--tls-key", pki + "/server.key"});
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

    bool startHost(const QStringList &traffic) {
        stopByPid(host, 10000);
        host.setProgram(VpnHostProcess::executable());
        host.setArguments(QStringList{"--socket", hostSocket, "--driver", "simulated", "--sim-connect-delay",
                                      "200", "--sim-disconnect-delay", "100"} +
                          traffic);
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

    void listen() {
        VpnChannel::eventChannelListener([this](const QVariant &event) {
            const EventMessage message = EventMessage::fromJson(event);
            if (message.type == QLatin1String("status"))
                status = message.status.value_or(QString());
            if (message.type == QLatin1String("duration"))
                seconds = message.hour.value_or("0").toLongLong() * 3600 +
                          message.minute.value_or("0").toLongLong() * 60 +
                          message.second.value_or("0").toLongLong();
        });
    }
    bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
        return TestSupport::waitUntil(condition, std::chrono::milliseconds(timeoutMs));
    }
};

// Signs the demo user in and stores the session, the chosen server and its security as the
// client does, so a client started with this configuration opens on the connect screen.
bool storeLiveSession(ServerItem *server) {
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
    return waitUntil(
        [] { return run(CredentialStore::read(QStringLiteral("SPKey_TOKEN"))) == InfoModel::token; },
        std::chrono::seconds(10));
}

struct Environments {
    QProcessEnvironment base;
    QString sessionConfig; // the preference folder holding the live session
    QTemporaryDir caches;  // one cache folder per program kind, as a desktop keeps across launches

    // For the login screen a fresh preference folder; every process a cache that an earlier
    // launch of the same kind filled (Mesa's shader cache: without it every start compiles
    // every shader in software, which no desktop with a previous launch does).
    QProcessEnvironment make(QTemporaryDir &scratch, bool liveSession, const QString &cacheName,
                             const RenderSetup &setup) const {
        QProcessEnvironment environment = base;
        setup.applyTo(environment);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches.filePath(cacheName + setup.label()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           liveSession ? sessionConfig : scratch.filePath(QStringLiteral("config")));
        return environment;
    }
};

enum class Kind { Floor, Login, Connect };

QString cacheName(Kind kind) {
    return kind == Kind::Floor   ? QStringLiteral("floor")
           : kind == Kind::Login ? QStringLiteral("login")
                                 : QStringLiteral("connect");
}

// The login screen ends any stored session (its token) when it opens; the connect screen's runs
// get the session back first.
void restoreSession() {
    run(CredentialStore::write(QStringLiteral("SPKey_TOKEN"), InfoModel::token));
}

QString program(Kind kind) {
    return QString::fromUtf8(kind == Kind::Floor ? ORBISGATE_FLOOR_BIN : ORBISGATE_CLIENT_BIN);
}

struct StartUpTimes {
    QList<double> floor, login, connect;
};

bool startUpRounds(const Environments &environments, const RenderSetup &setup, StartUpTimes *times) {
    const Kind kinds[] = {Kind::Floor, Kind::Login, Kind::Connect};
    for (int round = -1; round < kStartRounds; ++round) { // round -1 fills the caches, unmeasured
        for (int i = 0; i < 3; ++i) {
            const Kind kind = kinds[(i + round + 3) % 3]; // each kind goes first, second and third in turn
            QTemporaryDir scratch;
            ProbedProcess process;
            if (kind == Kind::Connect)
                restoreSession();
            if (!process.start(program(kind),
                               environments.make(scratch, kind == Kind::Connect, cacheName(kind), setup)))
                return false;
            const std::optional<double> ms = process.waitForFirstFrame(kFirstFrameTimeoutMs);
            const QByteArray expected = kind == Kind::Floor   ? "-"
                                        : kind == Kind::Login ? "/login"
                                                              : "/connect";
            if (!ms || process.firstFrameShows() != expected) {
                std::fprintf(stderr, "no first frame from %s (%s):\n%s\n", qPrintable(program(kind)),
                             qPrintable(setup.label()), qPrintable(process.recentOutput()));
                return false;
            }
            if (round >= 0)
                (kind == Kind::Floor   ? times->floor
                 : kind == Kind::Login ? times->login
                                       : times->connect)
                    .append(*ms);
            process.stop();
        }
    }
    return true;
}

// The client on its connect screen with a live session and the floor, side by side, drawn the same way.
struct Pair {
    QTemporaryDir floorScratch, clientScratch;
    ProbedProcess floor, client;

    bool start(const Environments &environments, const RenderSetup &setup) {
        restoreSession();
        return floor.start(program(Kind::Floor),
                           environments.make(floorScratch, false, cacheName(Kind::Floor), setup)) &&
               client.start(program(Kind::Connect),
                            environments.make(clientScratch, true, cacheName(Kind::Connect), setup)) &&
               floor.waitForFirstFrame(kFirstFrameTimeoutMs) &&
               client.waitForFirstFrame(kFirstFrameTimeoutMs) && client.firstFrameShows() == "/connect";
    }
};

double megabytes(qint64 kb) {
    return double(kb) / 1024.0;
}

bool connectTunnel(TunnelWatch &watch, const ServerItem &server) {
    run(VpnChannel::connect(server.server, InfoModel::tenantCode + InfoModel::username, InfoModel::password,
                            server.security));
    return watch.waitFor([&] { return watch.status == QLatin1String("connected"); }, 10000);
}

bool disconnectTunnel(TunnelWatch &watch) {
    run(VpnChannel::disconnect());
    return watch.waitFor([&] { return watch.status == QLatin1String("disconnected"); }, 10000);
}

QString signedMb(double value) {
    return QStringLiteral("%1%2 MB").arg(QLatin1String(value >= 0 ? "+" : "")).arg(value, 0, 'f', 1);
}

// A row of the chosen way of drawing carries its target; the other ways are shown beside it for
// the choice, each with its floor drawn the same way, and judged by nothing.
void memoryRow(const QString &figure, const RenderSetup &setup, double floorMb, double clientMb) {
    const double extra = clientMb - floorMb;
    benchRow::print(figure, benchRow::number(floorMb, "MB", 1), benchRow::number(clientMb, "MB", 1),
                    signedMb(extra),
                    setup.isChosen() ? QStringLiteral("<= floor + 25 MB") : QStringLiteral("-"),
                    !setup.isChosen() || extra <= 25.0, QStringLiteral("n=1"));
}

void startUpRow(const QString &figure, const RenderSetup &setup, const QList<double> &floors,
                const QList<double> &values) {
    if (setup.isChosen()) {
        benchRow::ratioRow(figure, floors, values, "ms", 1.3);
        return;
    }
    const double ratio = benchRow::median(values) / std::max(benchRow::median(floors), 1e-9);
    benchRow::print(
        figure,
        benchRow::number(benchRow::median(floors), "ms") + QLatin1Char(' ') + benchRow::spread(floors),
        benchRow::number(benchRow::median(values), "ms"), QStringLiteral("%1x").arg(ratio, 0, 'f', 2),
        QStringLiteral("-"), true, benchRow::spread(values));
}

double cpuPercent(qint64 ticks, int windowMs) {
    return 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / (windowMs / 1000.0);
}

// Start-up, memory after start and CPU while connected, for one way of drawing.
bool measureSetup(const Environments &environments, const RenderSetup &setup, TunnelWatch &watch,
                  const ServerItem &server) {
    const QString in = QStringLiteral(" (%1)").arg(setup.label());
    StartUpTimes times;
    if (!startUpRounds(environments, setup, &times))
        return false;
    startUpRow(QStringLiteral("cold start to first frame: login screen") + in, setup, times.floor,
               times.login);
    startUpRow(QStringLiteral("cold start to first frame: connect screen") + in, setup, times.floor,
               times.connect);

    Pair pair;
    if (!pair.start(environments, setup)) {
        std::fprintf(stderr, "clientProcess: the pair did not come up (%s):\n%s\n", qPrintable(setup.label()),
                     qPrintable(pair.client.recentOutput()));
        return false;
    }
    settle(kAfterStartMs);
    memoryRow(QStringLiteral("peak memory after start (connect screen)") + in, setup,
              megabytes(pair.floor.peakResidentKb()), megabytes(pair.client.peakResidentKb()));
    if (!connectTunnel(watch, server))
        return false;
    settle(2000);
    QList<double> floorCpu, clientCpu, extra;
    for (int window = 0; window < kCpuWindows; ++window) {
        const qint64 floor0 = pair.floor.cpuTicks(), client0 = pair.client.cpuTicks();
        settle(kCpuWindowMs);
        floorCpu << cpuPercent(pair.floor.cpuTicks() - floor0, kCpuWindowMs);
        clientCpu << cpuPercent(pair.client.cpuTicks() - client0, kCpuWindowMs);
        extra << clientCpu.constLast() - floorCpu.constLast();
    }
    const double above = benchRow::median(extra);
    benchRow::print(
        QStringLiteral("CPU connected, rates 3/s, time 1/s (% of one core)") + in,
        benchRow::number(benchRow::median(floorCpu), "%") + QLatin1Char(' ') + benchRow::spread(floorCpu),
        benchRow::number(benchRow::median(clientCpu), "%"), QStringLiteral("+%1 %").arg(above, 0, 'f', 2),
        setup.isChosen() ? QStringLiteral("< floor + 0.5 %") : QStringLiteral("-"),
        !setup.isChosen() || above < 0.5, benchRow::spread(clientCpu));
    return disconnectTunnel(watch);
}

// An hour connected in real time, drawn the chosen way: the events at their normal rate and the
// host's log lines (each one a local log entry) at five a second. The peak after the first
// minute is the base the rest of the hour is held to; the resident size goes to the log each minute.
bool measureHour(const Environments &environments, TunnelWatch &watch, const ServerItem &server,
                 int hourSeconds) {
    const RenderSetup chosen;
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "hour: starts, load %s", loadAverage.readAll().constData());
    Pair pair;
    if (!pair.start(environments, chosen) || !connectTunnel(watch, server))
        return false;
    watch.seconds = 0;
    if (!watch.waitFor([&] { return watch.seconds >= kFirstMinuteSeconds; },
                       (kFirstMinuteSeconds + 30) * 1000))
        return false;
    const qint64 afterMinute = pair.client.peakResidentKb();
    std::fprintf(stderr, "hour: minute 1: peak %.1f MB, resident %.1f MB\n", megabytes(afterMinute),
                 megabytes(pair.client.residentKb()));
    for (int minute = 2; minute * 60 <= hourSeconds; ++minute) {
        if (!watch.waitFor([&] { return watch.seconds >= minute * 60; }, 90000))
            return false;
        std::fprintf(stderr, "hour: minute %d: peak %.1f MB, resident %.1f MB\n", minute,
                     megabytes(pair.client.peakResidentKb()), megabytes(pair.client.residentKb()));
    }
    if (!watch.waitFor([&] { return watch.seconds >= hourSeconds; }, 90000))
        return false;
    settle(500);
    const qint64 atEnd = pair.client.peakResidentKb();
    const QString span =
        hourSeconds == kDefaultHourSeconds ? QStringLiteral("1 h") : QStringLiteral("%1 s").arg(hourSeconds);
    memoryRow(QStringLiteral("peak memory after %1 connected, 5 log lines/s").arg(span), chosen,
              megabytes(pair.floor.peakResidentKb()), megabytes(atEnd));
    const double grown = megabytes(atEnd - afterMinute);
    benchRow::print(QStringLiteral("peak memory growth after the first minute (%1)").arg(span),
                    QStringLiteral("-"), signedMb(grown), QStringLiteral("-"),
                    QStringLiteral("<= %1 MB").arg(kGrowthToleranceMb, 0, 'f', 0),
                    grown <= kGrowthToleranceMb, QStringLiteral("n=1"));
    return disconnectTunnel(watch);
}

// --hour-seconds N shortens the hour, for trying the benchmark out; the table's figures are from a whole
// hour.
int hourSecondsFrom(const QStringList &arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--hour-seconds"));
    if (at < 0)
        return kDefaultHourSeconds;
    bool ok = false;
    const int seconds = arguments.value(at + 1).toInt(&ok);
    return ok && seconds >= kFirstMinuteSeconds ? seconds : -1;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(
            stderr,
            "clientProcess: needs an X display and a D-Bus session with a keyring (see ./dev bench)\n");
        return 2;
    }
    const int hourSeconds = hourSecondsFrom(QCoreApplication::arguments());
    if (hourSeconds < 0) {
        std::fprintf(stderr, "clientProcess: --hour-seconds needs a number of seconds, at least %d\n",
                     kFirstMinuteSeconds);
        return 2;
    }
    const ClientSettings settings = ClientSettings::fromBuild();
    Services services;
    services.hostSocket = settings.hostSocketPath;
    QDir().mkpath(QFileInfo(services.hostSocket).absolutePath());
    ClientRoot::install(settings);
    if (!services.startBackend(settings) || !services.startHost(kConnectedTraffic)) {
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
    environments.sessionConfig =
        qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));

    TunnelWatch watch;
    watch.listen();
    // --only-hour: the hour alone, for a run whose other rows were measured before.
    const bool onlyHour = QCoreApplication::arguments().contains(QStringLiteral("--only-hour"));
    for (const bool software : {true, false}) {
        if (onlyHour)
            break;
        for (const int scale : {1, 2}) {
            for (const bool maximised : {false, true}) {
                if (!measureSetup(environments, RenderSetup{software, scale, maximised}, watch, server))
                    return 1;
            }
        }
    }

    if (!services.startHost(kHourTraffic))
        return 1;
    watch.listen();
    if (!measureHour(environments, watch, server, hourSeconds))
        return 1;
    VpnChannel::configure(QString());
    return 0;
}
