/*
 * Turns the life of a tunnel into one wanted firewall plan and loads it whenever it differs from
 * the last one loaded. A connect calls beginTunnel(), allowProfile(), then tunnelUp() or
 * tunnelConnected(), and at its end tunnelEnded(). These set flags and endpoint lists, plan()
 * derives the table from them, and apply() writes the record and loads the rules. A wanted kill
 * switch comes on only once the tunnel is up or connected, and then outlives an end that nobody
 * asked for. removeLeftover() works from the record file and the kernel alone.
 */
#include "tunnelFirewall.h"

#include "drivers/openvpnRuntime.h"
#include "drivers/tunnelDriver.h"
#include "firewallLogging.h"
#include "localNetworks.h"
#include "nftProgram.h"
#include "nftRuleset.h"

#include <QDir>
#include <QFile>

Q_LOGGING_CATEGORY(lcFirewall, "orbisgate.host.firewall")

namespace {

// apply() writes these words to the record and removeLeftover() looks for them, perhaps in a later
// process. If one is renamed, a record written with the old word no longer tells what was left.
const QString kKillSwitchWord = QStringLiteral("kill-switch");
const QString kIpv6BlockWord = QStringLiteral("ipv6-block");

QString describe(const Endpoint &endpoint) {
    return QStringLiteral("%1 %2 %3")
        .arg(endpoint.address.toString(),
             endpoint.transport == Transport::Udp ? QStringLiteral("udp") : QStringLiteral("tcp"))
        .arg(endpoint.port);
}

} // namespace

TunnelFirewall::TunnelFirewall(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

void TunnelFirewall::writeLog(const QString &line) {
    emit logLine(logTunnelLine(lcFirewall, line));
}

QString TunnelFirewall::recordPath() const {
    return QDir(m_options.runtimeDirectory).filePath(kRecordFile);
}

FirewallPlan TunnelFirewall::plan() const {
    FirewallPlan plan;
    plan.device = m_options.device;
    // Both flags are needed: tunnelEnded() and release() clear them, so the block never outlasts
    // the tunnel it was meant for.
    plan.blockIpv6Outside = m_tunnelUp && m_blockIpv6;
    if (m_killSwitchOn) {
        KillSwitchPlan killSwitch;
        killSwitch.endpoints = m_endpoints;
        killSwitch.allowLocalNetwork = m_allowLocalNetwork;
        // The networks are read again for each plan, so a plan can differ from m_applied although
        // no flag has changed.
        if (m_allowLocalNetwork)
            killSwitch.localNetworks = localNetworks(m_options.device);
        // DNS is open only while the tunnel is down, when a server's name may still have to be
        // resolved.
        killSwitch.allowDns = !m_tunnelUp;
        plan.killSwitch = killSwitch;
    }
    return plan;
}

// With device tun0, no endpoints and DNS allowed this gives "only tun0, loopback, DHCP and DNS";
// with DNS closed it ends in "loopback and DHCP".
QString TunnelFirewall::describeKillSwitch(const KillSwitchPlan &killSwitch) const {
    QStringList through{m_options.device};
    for (const Endpoint &endpoint : killSwitch.endpoints)
        through << describe(endpoint);
    QString text =
        QStringLiteral("only %1, loopback%2")
            .arg(through.join(QStringLiteral(", ")),
                 killSwitch.allowDns ? QStringLiteral(", DHCP and DNS") : QStringLiteral(" and DHCP"));
    if (killSwitch.allowLocalNetwork)
        text += QStringLiteral(" (local network allowed)");
    return text;
}

void TunnelFirewall::addEndpoints(const QList<Endpoint> &endpoints) {
    for (const Endpoint &endpoint : endpoints) {
        // Once the list is full, newcomers are left out without a word, so the order in which
        // callers add decides who gets a place.
        if (!m_endpoints.contains(endpoint) && m_endpoints.size() < kMaxFirewallEndpoints)
            m_endpoints << endpoint;
    }
}

// The record comes first: a host that dies between the two still finds what to say it removed.
bool TunnelFirewall::apply(const FirewallPlan &plan) {
    // An unchanged plan costs nothing and counts as success, so callers may apply again freely.
    if (plan == m_applied)
        return true;
    QString error;
    if (plan.isEmpty()) {
        const bool removed = nftProgram::load(m_options.nft, nftRemovalText(), &error);
        if (!removed)
            writeLog(QStringLiteral("firewall: could not remove the table %1: %2").arg(kNftTable, error));
        QFile::remove(recordPath());
        m_applied = {};
        return removed;
    }
    const std::optional<QString> text = buildNftRuleset(plan, &error);
    QStringList words;
    if (plan.killSwitch)
        words << kKillSwitchWord;
    if (plan.blockIpv6Outside)
        words << kIpv6BlockWord;
    QFile::remove(recordPath());
    // Each step runs only if the one before it succeeded, and the one that fails fills error. A
    // record that cannot be written therefore leaves the kernel's rules untouched.
    if (!text ||
        !openvpnRuntime::writePrivateFile(recordPath(), (words.join(u' ') + u'\n').toUtf8(), &error) ||
        !nftProgram::load(m_options.nft, *text, &error)) {
        writeLog(QStringLiteral("firewall: not applied: %1").arg(error));
        return false;
    }
    // Set only after a successful load: after a failure the next call still sees a difference and
    // tries again.
    m_applied = plan;
    return true;
}

void TunnelFirewall::beginTunnel(bool killSwitch, bool allowLocalNetwork) {
    m_tunnelUp = false;
    m_blockIpv6 = false;
    m_killSwitchWanted = killSwitch;
    m_allowLocalNetwork = allowLocalNetwork;
    m_profileEndpoints.clear();
    // A kill switch that is on and still wanted stays loaded here, and m_endpoints keeps the
    // servers it already lets through.
    if (m_killSwitchOn && !killSwitch)
        release();
}

void TunnelFirewall::allowProfile(const QList<Endpoint> &profileEndpoints) {
    if (!m_killSwitchWanted)
        return;
    // Kept even when no kill switch is on yet, because tunnelUp() or tunnelConnected() adds these
    // servers when it switches on.
    m_profileEndpoints = profileEndpoints;
    if (!m_killSwitchOn)
        return;
    addEndpoints(profileEndpoints);
    const FirewallPlan next = plan();
    // The comparison comes first because apply() also returns true when nothing changed, and that
    // should write no line. The kill switch part of the plan is set here, since m_killSwitchOn is
    // true.
    if (next != m_applied && apply(next))
        writeLog(QStringLiteral("kill switch: holds for the new connect: %1")
                     .arg(describeKillSwitch(*next.killSwitch)));
}

bool TunnelFirewall::tunnelUp(const TunnelRouting &routing) {
    for (const QString &dropped : routing.dropped)
        writeLog(QStringLiteral("firewall: left out %1").arg(dropped));
    m_tunnelUp = true;
    m_blockIpv6 = routing.fullTunnel && !routing.carriesIpv6Default;
    if (m_killSwitchWanted) {
        // The servers openvpn reported go in before those of the config, so they get the limited
        // places first.
        addEndpoints(routing.endpoints);
        addEndpoints(m_profileEndpoints);
        m_killSwitchOn = true;
    }
    return applyAndSay();
}

bool TunnelFirewall::tunnelConnected() {
    if (!m_killSwitchWanted || m_killSwitchOn)
        return true;
    addEndpoints(m_profileEndpoints);
    m_killSwitchOn = true;
    return applyAndSay();
}

// Applies the plan and says what changed; false when a kill switch that was asked for is not in place.
bool TunnelFirewall::applyAndSay() {
    // A copy, because apply() overwrites m_applied and the lines below compare old with new.
    const FirewallPlan before = m_applied;
    const FirewallPlan next = plan();
    if (!apply(next)) {
        if (next.blockIpv6Outside && !before.blockIpv6Outside)
            writeLog(QStringLiteral("IPv6: not blocked outside %1").arg(m_options.device));
        // A failed IPv6 block alone is only logged; the result is false only if the plan held a
        // kill switch.
        return !next.killSwitch;
    }
    // The whole kill switch plan is compared, so a new endpoint or a change in DNS is logged
    // again, not just the switching on.
    if (next.killSwitch && next.killSwitch != before.killSwitch)
        writeLog(QStringLiteral("kill switch: on: %1").arg(describeKillSwitch(*next.killSwitch)));
    if (next.blockIpv6Outside && !before.blockIpv6Outside)
        writeLog(
            QStringLiteral("IPv6: blocked outside %1 (the tunnel carries no IPv6)").arg(m_options.device));
    else if (!next.blockIpv6Outside && before.blockIpv6Outside)
        writeLog(QStringLiteral("IPv6: unblocked"));
    return true;
}

void TunnelFirewall::tunnelEnded(bool asked) {
    m_tunnelUp = false;
    m_blockIpv6 = false;
    m_killSwitchWanted = false;
    // m_killSwitchOn is left as it is when the end was not asked for; the next beginTunnel() or
    // release() decides what becomes of it.
    if (asked || !m_killSwitchOn) {
        release();
        return;
    }
    // The kill switch blocks IPv6 outside the tunnel as well, so the block has no line of its own.
    const FirewallPlan next = plan();
    if (apply(next))
        writeLog(QStringLiteral("kill switch: holds while the tunnel is down: %1")
                     .arg(describeKillSwitch(*next.killSwitch)));
}

void TunnelFirewall::release() {
    m_killSwitchOn = false;
    m_tunnelUp = false;
    m_blockIpv6 = false;
    m_endpoints.clear();
    // Copied before apply() resets m_applied, so that the lines below can still tell what was
    // removed.
    const FirewallPlan before = m_applied;
    if (before.isEmpty() || !apply(FirewallPlan{}))
        return;
    if (before.killSwitch)
        writeLog(QStringLiteral("kill switch: off"));
    if (before.blockIpv6Outside)
        writeLog(QStringLiteral("IPv6: unblocked"));
}

QString TunnelFirewall::removeLeftover() {
    QFile record(recordPath());
    const QStringList words =
        record.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(record.read(64)).simplified().split(u' ', Qt::SkipEmptyParts)
            : QStringList();
    record.close();
    // Asked apart from opening it, so a record that exists but cannot be read still counts. The
    // table is looked up as well, for a run that left rules and no record.
    const bool recorded = QFile::exists(recordPath());
    if (!recorded && !nftProgram::tableExists(m_options.nft))
        return {};
    QString error;
    const bool removed = nftProgram::load(m_options.nft, nftRemovalText(), &error);
    QFile::remove(recordPath());
    QStringList what;
    if (words.contains(kKillSwitchWord))
        what << QStringLiteral("its kill switch");
    if (words.contains(kIpv6BlockWord))
        what << QStringLiteral("its IPv6 block");
    // A record of "kill-switch ipv6-block" gives "its kill switch and its IPv6 block"; without a
    // known word only the table is named.
    const QString left =
        what.isEmpty() ? QStringLiteral("the table %1").arg(kNftTable) : what.join(QStringLiteral(" and "));
    return removed
               ? QStringLiteral("firewall: removed what a previous run left (%1): the machine is open again")
                     .arg(left)
               : QStringLiteral("firewall: could not remove what a previous run left (%1): %2")
                     .arg(left, error);
}
