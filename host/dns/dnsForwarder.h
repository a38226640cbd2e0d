#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// The host's DNS forwarder (dnsmasq) as a child of the host, like openvpn: it gets SIGTERM when
// the host dies (until it drops to its own user, which clears that; the record of its PID covers
// the rest), and it is stopped by its PID.
class DnsForwarder {
public:
    inline static const QString kDefaultProgram = QStringLiteral("/usr/sbin/dnsmasq");
    // The loopback address it listens on, port 53, unless the host is told another.
    inline static const QString kDefaultAddress = QStringLiteral("127.79.71.53");
    static constexpr int kStartTimeoutMs = 5000;
    static constexpr int kStopTimeoutMs = 3000;

    explicit DnsForwarder(QString program) : m_program(std::move(program)) {}
    ~DnsForwarder() { stop(); }
    DnsForwarder(const DnsForwarder &) = delete;
    DnsForwarder &operator=(const DnsForwarder &) = delete;

    static bool isInstalled(const QString &program);

    // Starts it and waits until it says it serves; false with the reason in error. Should it end
    // by itself after that, stopped is called with how it ended.
    bool start(const QStringList &arguments, QString *error,
               std::function<void(const QString &)> stopped = {});
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    void stop();

    // Whether this PID is a forwarder of this program listening on this address, as started here:
    // a PID reused by anything else is not.
    static bool isOurs(qint64 pid, const QString &program, const QHostAddress &address);

private:
    QString m_program;
    QProcess m_process;
};
