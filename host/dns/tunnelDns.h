#pragma once

#include "dnsForwarder.h"
#include "dnsRecord.h"
#include "dnsSettings.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// Applies a tunnel's DNS while the tunnel is up and takes it back after. Through systemd-resolved
// when it is on the system bus (the tunnel's link gets the servers and domains). Else through a
// forwarder of the host's own (dnsmasq on a loopback address) that sends the tunnel's domains to
// the tunnel and every other name where the tunnel says, with the system's resolver pointed at it:
// through NetworkManager's global DNS when NetworkManager writes resolv.conf, else through
// resolvconf when installed. Else not at all, and the log says so. What it applied is kept in a
// small record in the host's private runtime directory, so a host that starts after a crash can
// take back what the crashed one left.
class TunnelDns : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString runtimeDirectory;
        QString device;
        QString resolvconf;
        QString dnsmasq = DnsForwarder::kDefaultProgram;
        QHostAddress forwarderAddress = QHostAddress(DnsForwarder::kDefaultAddress);
        QString resolvConf = QStringLiteral("/etc/resolv.conf");
    };
    inline static const QString kRecordFile = QStringLiteral("dns.record");

    explicit TunnelDns(Options options, QObject *parent = nullptr);
    ~TunnelDns() override;

    // The tunnel's link is up with these settings; replaces what an earlier apply() set.
    void apply(const ParsedDns &dns);
    // Takes back what apply() set, if anything.
    void revert();
    // Takes back what a previous host run recorded and never reverted; a line for the
    // host's log, empty when there was nothing.
    QString revertLeftover();

signals:
    void logLine(const QString &line);

private:
    // A line of the tunnel's log, also written to the host's own under orbisgate.host.dns.
    void writeLog(const QString &line);

    void applyThroughResolved(const DnsSettings &settings);
    void applyThroughForwarder(const DnsSettings &settings);
    // Starts the forwarder for these settings; false when it did not (the log says why). The
    // local network's search domains go to localSearches, where other names go to otherNames.
    bool startForwarder(const DnsSettings &settings, QStringList *localSearches, QString *otherNames);
    // The system's resolver to the forwarder; false with the reason in error.
    bool pointNetworkManager(const QStringList &searches, QString *error);
    bool pointResolvconf(const QStringList &searches, QString *error);
    QString recordPath() const;
    bool writeRecord(QString *error);
    // A global DNS of NetworkManager's that names only the forwarder, though no record says so
    // (the machine went down with the tunnel up), goes; a line for the log, empty when none.
    QString clearForgottenGlobalDns();
    // Takes back each piece, the resolver's pointer before the forwarder; a line for the log.
    QString undo(const AppliedDns &applied, const QString &suffix = {});

    Options m_options;
    AppliedDns m_applied;
    std::unique_ptr<DnsForwarder> m_forwarder;
    QList<QHostAddress> m_localResolvers; // as resolv.conf last named them besides the forwarder
};
