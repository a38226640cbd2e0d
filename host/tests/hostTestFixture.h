#pragma once

// A fresh host on a socket of its own for each test.

#include "channelNames.h"
#include "rawChannelClient.h"
#include "vpnHostProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// How long a test waits for the simulated host's statuses before it fails. The simulated delays
// are a few hundred ms; the limit leaves room for a sanitized build sharing two cores. It is a
// bound on waiting, never a measure of speed.
constexpr int kSimulatedStatusLimitMs = 15000;
// How long a new listener waits for the current state, which the host sends at once.
constexpr int kFirstEventLimitMs = 10000;

class HostFixture {
public:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("run/vpnhost.sock")); }
    QString directory() const { return m_dir.path(); }

    // Starts a host with fast simulated timings unless the arguments set their own; launcher
    // runs it through another program first (see VpnHostProcess).
    VpnHostProcess &startHost(QStringList extraArguments = {}, QStringList launcher = {}) {
        if (!extraArguments.contains(QLatin1String("--sim-connect-delay")))
            extraArguments << QStringLiteral("--sim-connect-delay") << QStringLiteral("200");
        if (!extraArguments.contains(QLatin1String("--sim-disconnect-delay")))
            extraArguments << QStringLiteral("--sim-disconnect-delay") << QStringLiteral("100");
        m_host = std::make_unique<VpnHostProcess>(extraArguments, launcher);
        if (!m_host->start(socketPath()))
            qWarning("host did not start: %s", qPrintable(m_host->log()));
        return *m_host;
    }

    std::unique_ptr<RawChannelClient> client() {
        auto client = std::make_unique<RawChannelClient>();
        if (!client->connectTo(socketPath()))
            qWarning("cannot connect to the host: %s", qPrintable(client->socket().errorString()));
        return client;
    }

    // A client that listens and has had the first event, the status "disconnected"; nullptr
    // (with the reason in the test's output) when any of that fails.
    std::unique_ptr<RawChannelClient> listeningClient() {
        auto client = this->client();
        const auto listened = client->callEvents(QStringLiteral("listen"));
        if (!listened || listened->kind != channel::Envelope::Kind::Success) {
            qWarning("the host did not take the listen call");
            return nullptr;
        }
        const auto first = client->nextEvent(kFirstEventLimitMs);
        if (!first || !isStatusEvent(*first, QStringLiteral("disconnected"))) {
            qWarning("a new listener's first event was not the status \"disconnected\" but %s",
                     first ? qPrintable(first->value(QStringLiteral("type")).toString()) : "nothing");
            return nullptr;
        }
        return client;
    }

    VpnHostProcess &host() { return *m_host; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<VpnHostProcess> m_host;
};

inline QVariant connectArgument(const QString &server, const QString &password = QStringLiteral("pw"),
                                const QString &profile = QString(),
                                const QString &username = QStringLiteral("acmebob")) {
    return QVariant::fromValue(channel::OrderedMap{{QStringLiteral("Server"), server},
                                                   {QStringLiteral("Username"), username},
                                                   {QStringLiteral("Password"), password},
                                                   {QStringLiteral("Security"), profile}});
}

// A plain non-blocking socket connected to the host, with none of the framing; -1 when the
// connect is refused (the host's queue is full).
inline int connectRaw(const QString &path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The status texts of the status events among these events, in order.
inline QStringList statusesOf(const QList<channel::OrderedMap> &events) {
    QStringList statuses;
    for (const channel::OrderedMap &event : events) {
        if (eventType(event) == QLatin1String("status"))
            statuses << event.value(QStringLiteral("status")).toString();
    }
    return statuses;
}

// The texts of the log events among these events, in order.
inline QStringList logsOf(const QList<channel::OrderedMap> &events) {
    QStringList logs;
    for (const channel::OrderedMap &event : events) {
        if (eventType(event) == QLatin1String("log"))
            logs << event.value(QStringLiteral("log")).toString();
    }
    return logs;
}

// The failure events among these events, in order.
inline QList<channel::OrderedMap> failuresOf(const QList<channel::OrderedMap> &events) {
    QList<channel::OrderedMap> failures;
    for (const channel::OrderedMap &event : events) {
        if (eventType(event) == channel::names::kFailureEvent)
            failures << event;
    }
    return failures;
}

// What is wrong with how these events, read up to the status "disconnected", report a failure
// with this code: it must come once, with a message, right before that status. Empty when
// nothing is.
inline QString failureProblem(const QList<channel::OrderedMap> &events, const QString &code) {
    const QList<channel::OrderedMap> failures = failuresOf(events);
    QStringList seen;
    for (const channel::OrderedMap &event : events)
        seen << describeEvent(event);
    if (failures.size() != 1)
        return QStringLiteral("%1 failure events instead of one:\n%2")
            .arg(failures.size())
            .arg(seen.join(u'\n'));
    const channel::OrderedMap &failure = failures.constFirst();
    if (failure.value(QStringLiteral("code")).toString() != code)
        return QStringLiteral("not %1 but %2; all events:\n%3")
            .arg(code, describeEvent(failure), seen.join(u'\n'));
    if (failure.value(QStringLiteral("message")).toString().trimmed().isEmpty())
        return QStringLiteral("the failure has no message");
    if (events.size() < 2 || events.at(events.size() - 2) != failure)
        return QStringLiteral("the failure is not right before the last status:\n%1").arg(seen.join(u'\n'));
    return {};
}

// Whether a call came back as a success.
inline bool succeeded(const std::optional<channel::Envelope> &reply) {
    return reply && reply->kind == channel::Envelope::Kind::Success;
}

// The host's answer to getVpnStatus, or a text that says there was none.
inline QString vpnStatus(RawChannelClient &client) {
    const auto reply = client.callMethod(QStringLiteral("getVpnStatus"));
    if (!reply)
        return QStringLiteral("(no reply to getVpnStatus)");
    if (reply->kind != channel::Envelope::Kind::Success)
        return QStringLiteral("(error %1 from getVpnStatus)").arg(reply->code);
    return reply->result.toString();
}

// What a wait for an event saw: every event up to and including the awaited one. When that one
// never came, missing says so, with what came instead; a test must not read the events then.
struct AwaitedEvents {
    QList<channel::OrderedMap> events;
    QByteArray missing;

    bool arrived() const { return missing.isEmpty(); }
    const char *failure() const { return missing.constData(); }
};

// Events up to and including the first that matches, read until the limit is spent or the
// connection closes.
inline AwaitedEvents eventsUntil(RawChannelClient &client,
                                 const std::function<bool(const channel::OrderedMap &)> &matches,
                                 const QString &awaited, int limitMs) {
    AwaitedEvents result;
    const QDeadlineTimer deadline(limitMs);
    while (const auto event = client.nextEvent(int(std::max<qint64>(deadline.remainingTime(), 0)))) {
        result.events.append(*event);
        if (matches(*event))
            return result;
    }
    QStringList seen;
    for (const channel::OrderedMap &event : std::as_const(result.events))
        seen << describeEvent(event);
    result.missing = QStringLiteral("%1 never came (%2); came instead:\n%3")
                         .arg(awaited,
                              client.isClosed() ? QStringLiteral("the connection closed")
                                                : QStringLiteral("waited %1 ms").arg(limitMs),
                              seen.isEmpty() ? QStringLiteral("nothing") : seen.join(u'\n'))
                         .toUtf8();
    return result;
}

// Events up to and including the status event with this status.
inline AwaitedEvents eventsUntilStatus(RawChannelClient &client, const QString &status,
                                       int limitMs = kSimulatedStatusLimitMs) {
    return eventsUntil(
        client, [&](const channel::OrderedMap &event) { return isStatusEvent(event, status); },
        QStringLiteral("the status \"%1\"").arg(status), limitMs);
}

// Starts a host with these arguments, connects with this profile as a listening client and reads
// up to the first event that matches, which it puts in *event; nullptr (with the reason in the
// test's output) when any of that fails.
inline std::unique_ptr<RawChannelClient>
connectUntilEvent(HostFixture &fixture, const QStringList &hostArguments, const QString &profile,
                  const std::function<bool(const channel::OrderedMap &)> &matches, const QString &awaited,
                  channel::OrderedMap *event) {
    fixture.startHost(hostArguments);
    auto client = fixture.listeningClient();
    if (!client)
        return nullptr;
    if (!succeeded(client->callMethod("connect", connectArgument("vpn1.example", "pw", profile))))
        return nullptr;
    const AwaitedEvents asked = eventsUntil(*client, matches, awaited, kSimulatedStatusLimitMs);
    if (!asked.arrived()) {
        qWarning("%s", asked.failure());
        return nullptr;
    }
    *event = asked.events.constLast();
    return client;
}
