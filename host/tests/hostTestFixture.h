#pragma once

// A fresh host on a socket of its own for each test.

#include "hostProcess.h"
#include "rawChannelClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class HostFixture {
public:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("run/vpnhost.sock")); }
    QString directory() const { return m_dir.path(); }

    // Starts a host with fast simulated timings unless the arguments set their own; launcher
    // runs it through another program first (see HostProcess).
    HostProcess &startHost(QStringList extraArguments = {}, QStringList launcher = {}) {
        if (!extraArguments.contains(QLatin1String("--sim-connect-delay")))
            extraArguments << QStringLiteral("--sim-connect-delay") << QStringLiteral("200");
        if (!extraArguments.contains(QLatin1String("--sim-disconnect-delay")))
            extraArguments << QStringLiteral("--sim-disconnect-delay") << QStringLiteral("100");
        m_host = std::make_unique<HostProcess>(extraArguments, launcher);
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
    // when any of that fails.
    std::unique_ptr<RawChannelClient> listeningClient() {
        auto client = this->client();
        const auto listened = client->callEvents(QStringLiteral("listen"));
        const auto first = listened ? client->nextEvent(2000) : std::nullopt;
        if (!first || !isStatusEvent(*first, "disconnected"))
            return nullptr;
        return client;
    }

    HostProcess &host() { return *m_host; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HostProcess> m_host;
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
inline int connectRaw(const QString &path)
{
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

// Events up to and including the status event with this status.
inline QList<channel::OrderedMap> eventsUntilStatus(RawChannelClient &client, const QString &status,
                                                    int timeoutMs = 5000) {
    QList<channel::OrderedMap> events;
    while (const auto event = client.nextEvent(timeoutMs)) {
        events.append(*event);
        if (isStatusEvent(*event, status))
            break;
    }
    return events;
}
