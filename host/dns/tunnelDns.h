#pragma once

#include "dnsSettings.h"

#include <QObject>
#include <QString>

#include <optional>

// Applies a tunnel's DNS to its link while the tunnel is up and takes it back after: through
// systemd-resolved when it is on the system bus, else through resolvconf when installed, else
// not at all (and the log says so). What it applied is kept in a small record in the host's
// private runtime directory, so a host that starts after a crash can take back what the
// crashed one left.
class TunnelDns : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString runtimeDirectory;
        QString device;
        QString resolvconf;
    };
    inline static const QString kRecordFile = QStringLiteral("dns.record");

    explicit TunnelDns(Options options, QObject *parent = nullptr);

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

    struct Applied {
        enum class Through { Resolved, Resolvconf } through;
        int ifindex = 0; // resolved's link
    };
    QString recordPath() const;
    QString resolvconfRecord() const { return m_options.device + QStringLiteral(".openvpn"); }
    bool writeRecord(const Applied &applied, QString *error);
    QString undo(const Applied &applied);

    Options m_options;
    std::optional<Applied> m_applied;
};
