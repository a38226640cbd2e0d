#pragma once

#include "firewallPlan.h"
#include "tunnelRouting.h"

#include <QObject>
#include <QString>

// The host's nftables table for one tunnel at a time: the IPv6 block while a full tunnel that
// carries no IPv6 is up, and the kill switch from the tunnel's first coming up until its owner
// lets it go. The table stays in the kernel when the host dies, so a crash does not open the
// machine; a record of what was applied, in the host's private runtime directory, lets the next
// host say what it removed.
class TunnelFirewall : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString runtimeDirectory;
        QString device;
        QString nft;
    };
    inline static const QString kRecordFile = QStringLiteral("firewall.record");

    explicit TunnelFirewall(Options options, QObject *parent = nullptr);

    // A connect starts, with or without the kill switch. One that still holds from an earlier
    // tunnel goes when this one does not want it.
    void beginTunnel(bool killSwitch, bool allowLocalNetwork);
    // The servers the connect's config names: let through too while a kill switch holds.
    void allowProfile(const QList<Endpoint> &profileEndpoints);
    // openvpn brought the tunnel up with these settings (again, after a restart that rebuilt
    // it). False when a kill switch that was asked for could not be put in place.
    bool tunnelUp(const TunnelRouting &routing);
    // openvpn reports the tunnel connected; the kill switch comes on now if the up report did not
    // bring it. False as for tunnelUp().
    bool tunnelConnected();
    // The tunnel went down: asked (the owner's disconnect, the host's stop) or not. The IPv6 block
    // goes; the kill switch goes too, unless the end was not asked for: then it holds.
    void tunnelEnded(bool asked);
    // The owner's disconnect, or the host's clean stop: nothing of the table stays.
    void release();
    bool killSwitchHolds() const { return m_killSwitchOn; }
    // Removes what a previous host run left in the kernel; a line for the host's log, empty when
    // there was nothing.
    QString removeLeftover();

signals:
    void logLine(const QString &line);

private:
    void writeLog(const QString &line);
    FirewallPlan plan() const;
    bool apply(const FirewallPlan &plan);
    bool applyAndSay();
    QString recordPath() const;
    QString describeKillSwitch(const KillSwitchPlan &killSwitch) const;
    void addEndpoints(const QList<Endpoint> &endpoints);

    Options m_options;
    FirewallPlan m_applied; // what the kernel holds now
    bool m_killSwitchWanted = false;
    bool m_allowLocalNetwork = false;
    bool m_killSwitchOn = false;
    bool m_tunnelUp = false;
    bool m_blockIpv6 = false;
    QList<Endpoint> m_endpoints;        // let through while the kill switch is on
    QList<Endpoint> m_profileEndpoints; // what the current connect's config names
};
