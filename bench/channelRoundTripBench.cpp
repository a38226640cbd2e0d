// One getVpnStatus round trip over the host socket, next to the floor: a raw Unix socket
// ping-pong of the very same request and reply bytes with an echo process (the host is another
// process too, so both sides of the comparison cross the same process boundary).

#include "VpnChannel.h"
#include "channelNames.h"
#include "frame.h"
#include "gbenchRows.h"
#include "hostProcess.h"
#include "methodCodec.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString g_socketPath;

QByteArray requestBytes() {
    const QByteArray call = channel::encodeMethodCall(QStringLiteral("getVpnStatus"), {}).value();
    return channel::encodeFrame(channel::Frame::message(1, channel::names::kMethodChannel, call)).value();
}

QByteArray replyBytes() {
    const QByteArray reply =
        channel::encodeEnvelope(channel::Envelope::success(QStringLiteral("disconnected"))).value();
    return channel::encodeFrame(channel::Frame::reply(1, reply)).value();
}

bool readExactly(int fd, char *buffer, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

void BM_RawUnixSocketPingPong(benchmark::State &state) {
    const QByteArray request = requestBytes();
    const QByteArray reply = replyBytes();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    QByteArray echoBuffer(request.size(), '\0'); // allocated before the fork: the child may not malloc
    const pid_t echo = ::fork();
    if (echo < 0) {
        state.SkipWithError("fork failed");
        return;
    }
    if (echo == 0) {
        // Only async-signal-safe calls from here on: this is a forked copy of a threaded process.
        ::close(fds[0]);
        while (readExactly(fds[1], echoBuffer.data(), size_t(echoBuffer.size())))
            (void)!::write(fds[1], reply.constData(), size_t(reply.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray answer(reply.size(), '\0');
    for (auto _ : state) {
        (void)!::write(fds[0], request.constData(), size_t(request.size()));
        readExactly(fds[0], answer.data(), size_t(answer.size()));
    }
    ::shutdown(fds[0], SHUT_RDWR);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(echo, &status, 0);
}
BENCHMARK(BM_RawUnixSocketPingPong);

// The host's own cost: a blocking client that writes the request and reads the reply on the bare
// descriptor, as the floor does.
void BM_HostRoundTripRawClient(benchmark::State &state) {
    const QByteArray request = requestBytes();
    QByteArray answer(replyBytes().size(), '\0');
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(g_socketPath);
    if (fd < 0 || size_t(path.size()) >= sizeof address.sun_path) {
        state.SkipWithError("cannot make a socket for the host");
        return;
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        state.SkipWithError("cannot connect to the host");
        return;
    }
    for (auto _ : state) {
        (void)!::write(fd, request.constData(), size_t(request.size()));
        if (!readExactly(fd, answer.data(), size_t(answer.size()))) {
            state.SkipWithError("the host stopped answering");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(BM_HostRoundTripRawClient);

// What the client pays: VpnChannel::getVpnStatus awaited by a coroutine on the running event
// loop, as the connect screen awaits it.
void BM_HostRoundTripVpnChannel(benchmark::State &state) {
    VpnChannel::configure(g_socketPath);
    QEventLoop loop;
    bool finished = false;
    [](benchmark::State &calls, QEventLoop &running, bool &done) -> QCoro::Task<> {
        try {
            for (auto _ : calls) {
                const FlutterVpnStatus status = co_await VpnChannel::getVpnStatus();
                benchmark::DoNotOptimize(status);
            }
        } catch (const std::exception &error) {
            calls.SkipWithError(error.what());
        }
        done = true;
        running.quit();
    }(state, loop, finished);
    // Replies that come within a call's brief wait finish it without the loop, so a whole run
    // over a connection opened by an earlier one may be over before the loop would start.
    if (!finished)
        loop.exec();
}
BENCHMARK(BM_HostRoundTripVpnChannel);

// Everything on one core: this process, the host it starts and the floor's echo (both inherit
// the mask). Left free, the two ends of a ping-pong share a core in one run and not in the next,
// a wake-up across cores costs this kind of virtual machine several times a switch on one core,
// and the floor and the figure then come out of different mixes of placements. Pinned, both pay
// for the same kind of switch: the ratio stays about what it is on two idle cores, and its spread
// drops from tens of per cent to a few.
void pinToOneCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        return;
    }
}

} // namespace

int main(int argc, char **argv) {
    pinToOneCore();
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    g_socketPath = directory.filePath(QStringLiteral("run/vpnhost.sock"));
    HostProcess host;
    if (!host.start(g_socketPath)) {
        fprintf(stderr, "the host did not start: %s\n", qPrintable(host.log()));
        return 1;
    }
    benchRow::CollectingReporter reporter;
    benchRow::runInterleaved(reporter, argc, argv, 9);
    benchRow::ratioRow(QStringLiteral("getVpnStatus round trip to the host"),
                       benchRow::dividedBy(reporter.times("BM_RawUnixSocketPingPong"), 1e3),
                       benchRow::dividedBy(reporter.times("BM_HostRoundTripVpnChannel"), 1e3), "us", 2.0);
    VpnChannel::configure(QString());
    return host.stop() == 0 ? 0 : 1;
}
