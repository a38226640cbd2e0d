/*
 * Applies a tunnel's DNS settings to the system and takes them back, through systemd-resolved when
 * it runs and otherwise through a dnsmasq forwarder that NetworkManager or resolvconf is pointed
 * at. m_applied holds what has been changed, and a record file in the runtime directory mirrors
 * it, so that a later run can undo what a dead one left. System settings are recorded before they
 * are changed, the forwarder right after it has started. revert() passes m_applied to undo(), and
 * revertLeftover() passes it what the file holds. apply() reports failures in the log, not to its
 * caller.
 */
#include "tunnelDns.h"

#include "dnsLogging.h"
#include "drivers/openvpnRuntime.h"
#include "drivers/tunnelDriver.h"
#include "forwarderArguments.h"
#include "networkManagerDns.h"
#include "resolvConf.h"
#include "resolvconfRecord.h"
#include "resolvedLink.h"

#include <QDir>
#include <QFile>

#include <net/if.h>

Q_LOGGING_CATEGORY(lcDns, "orbisgate.host.dns")

namespace {

QString addressList(const QList<QHostAddress> &addresses) {
    QStringList texts;
    for (const QHostAddress &address : addresses)
        texts << address.toString();
    return texts.join(QStringLiteral(", "));
}

} // namespace

TunnelDns::TunnelDns(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

// Destruction does not call revert(), so DNS still applied at that point stays recorded for
// revertLeftover().
TunnelDns::~TunnelDns() = default;

void TunnelDns::writeLog(const QString &line) {
    emit logLine(logTunnelLine(lcDns, line));
}

QString TunnelDns::recordPath() const {
    return QDir(m_options.runtimeDirectory).filePath(kRecordFile);
}

// Writes the whole of m_applied each time, so callers change m_applied first and then call this.
bool TunnelDns::writeRecord(QString *error) {
    return openvpnRuntime::writePrivateFile(recordPath(), dnsRecordText(m_applied), error);
}

// Takes the previous settings back first, so two sets are not applied at once. This also happens
// when the new settings turn out to have no server.
void TunnelDns::apply(const ParsedDns &dns) {
    revert();
    for (const QString &dropped : dns.dropped)
        writeLog(QStringLiteral("DNS: left out %1").arg(dropped));
    const DnsSettings &settings = dns.settings;
    const QString &device = m_options.device;
    // Domains alone have nowhere to be sent, so they are logged and not applied.
    if (settings.servers.isEmpty()) {
        writeLog(settings.hasDomains()
                     ? QStringLiteral("DNS: domains but no DNS server from the tunnel; nothing applied on %1")
                           .arg(device)
                     : QStringLiteral("DNS: no DNS server from the tunnel; %1 keeps the system's DNS")
                           .arg(device));
        return;
    }
    if (resolved::isRunning())
        applyThroughResolved(settings);
    else
        applyThroughForwarder(settings);
}

void TunnelDns::applyThroughResolved(const DnsSettings &settings) {
    const QString &device = m_options.device;
    // if_nametoindex() gives 0 for an unknown name, and the error text set below is then the
    // reason logged at the end.
    const int ifindex = int(::if_nametoindex(QFile::encodeName(device).constData()));
    QString error = QStringLiteral("no device %1").arg(device);
    if (ifindex > 0) {
        // Set before writeRecord(), which writes m_applied as it stands.
        m_applied.resolvedLink = ifindex;
        // The record comes first: a host that dies between the two still finds what to take back.
        if (writeRecord(&error) && resolved::applyToLink(ifindex, settings, &error)) {
            writeLog(
                QStringLiteral("DNS: %1 on %2 through systemd-resolved").arg(settings.describe(), device));
            return;
        }
        // No file means the record could not be written and resolved was not called. With a file,
        // SetLinkDNS may have worked before a later call failed, so m_applied stays for revert().
        if (!QFile::exists(recordPath()))
            m_applied = {}; // else what may have been set is taken back as usual
    }
    writeLog(QStringLiteral("DNS: not applied: systemd-resolved refused: %1").arg(error));
}

// Checks that there is a way to point the system at a forwarder and a dnsmasq to run, then starts
// the forwarder, and points the system at it last, so that names are not sent to an address where
// nothing answers yet. NetworkManager is tried before resolvconf.
void TunnelDns::applyThroughForwarder(const DnsSettings &settings) {
    const QString what = settings.describe();
    const QString notApplied =
        QStringLiteral("so names in the tunnel's domains will not resolve through it (%1)").arg(what);
    // Such a forwarder would pass each name to the local resolvers, which the system asks already.
    if (!settings.defaultRoute && !settings.hasDomains()) {
        writeLog(
            QStringLiteral("DNS: not applied: %1 on %2 has no domain to answer, and a tunnel without the "
                           "default gateway leaves every other name to the local network")
                .arg(what, m_options.device));
        return;
    }
    QString networkManagerWhy;
    const bool networkManagerThere = networkManager::managesResolvConf(&networkManagerWhy);
    const bool resolvconfThere = resolvconf::isInstalled(m_options.resolvconf);
    if (!networkManagerThere && !resolvconfThere) {
        writeLog(QStringLiteral(
                     "DNS: not applied: systemd-resolved is not running, %1, and %2 is not installed, %3")
                     .arg(networkManagerWhy, m_options.resolvconf, notApplied));
        return;
    }
    if (!DnsForwarder::isInstalled(m_options.dnsmasq)) {
        writeLog(QStringLiteral("DNS: not applied: systemd-resolved is not running and %1 is not installed "
                                "(Debian package dnsmasq-base), %2")
                     .arg(m_options.dnsmasq, notApplied));
        return;
    }
    QStringList localSearches;
    QString otherNames;
    // startForwarder() has logged the reason and cleaned up after itself when it returns false.
    if (!startForwarder(settings, &localSearches, &otherNames))
        return;
    QStringList why;
    // Both ways of succeeding share this text. The arguments are given in one arg() call, so a
    // percent sign inside one of them is not taken for a placeholder.
    const QString on = QStringLiteral("DNS: %1 on %2 through %3 (a forwarder on %4%5)");
    const QString forwarder = m_options.forwarderAddress.toString();
    QString error;
    if (networkManagerThere) {
        // Global DNS replaces the search domains of the connections, so the local network's are
        // added after the tunnel's, without repeats and up to the bound. If the tunnel fills the
        // list, none of the local ones fit.
        QStringList searches = settings.searchDomains;
        for (const QString &domain : localSearches) {
            if (!searches.contains(domain) && searches.size() < kMaxDnsDomains)
                searches << domain;
        }
        if (pointNetworkManager(searches, &error)) {
            writeLog(on.arg(what, m_options.device, QStringLiteral("NetworkManager"), forwarder, otherNames));
            return;
        }
        // Not the end yet: the forwarder keeps running while resolvconf is tried below.
        writeLog(QStringLiteral("DNS: NetworkManager refused the global DNS: %1").arg(error));
        why << QStringLiteral("NetworkManager refused it");
    } else {
        why << networkManagerWhy;
    }
    if (resolvconfThere) {
        if (pointResolvconf(settings.searchDomains, &error)) {
            writeLog(on.arg(what, m_options.device, QStringLiteral("resolvconf"), forwarder,
                            otherNames + QStringLiteral(", record ") + resolvconf::kForwarderRecord));
            return;
        }
        why << QStringLiteral("resolvconf failed: %1").arg(error);
    } else {
        why << QStringLiteral("%1 is not installed").arg(m_options.resolvconf);
    }
    // Reached when neither way worked. Nothing points at the forwarder now, so it is stopped, and
    // the record goes with it, leaving a later run nothing to undo.
    m_forwarder.reset();
    m_applied = {};
    QFile::remove(recordPath());
    writeLog(QStringLiteral("DNS: not applied: systemd-resolved is not running, %1, %2")
                 .arg(why.join(QStringLiteral(", ")), notApplied));
}

bool TunnelDns::startForwarder(const DnsSettings &settings, QStringList *localSearches, QString *otherNames) {
    QString error;
    ForwarderPlan plan{m_options.forwarderAddress, settings, {}};
    // Read before the host points the system's resolver elsewhere: the local network's own.
    if (const std::optional<ResolvConf> local = readResolvConf(m_options.resolvConf, &error)) {
        for (const QString &dropped : local->dropped)
            writeLog(QStringLiteral("DNS: left out of %1: %2").arg(m_options.resolvConf, dropped));
        // The forwarder's own address may be among these; otherNameServers() leaves it out when
        // the list is used.
        plan.localResolvers = local->nameservers;
        *localSearches = local->searchDomains;
    } else {
        writeLog(QStringLiteral("DNS: %1").arg(error));
    }
    // Right after a reconnect's revert the file may still name only the forwarder, until
    // NetworkManager or resolvconf has written it again: the resolvers read before stay.
    if (otherNameServers({plan.listenAddress, {}, plan.localResolvers}).isEmpty())
        plan.localResolvers = m_localResolvers;
    else
        m_localResolvers = plan.localResolvers;
    // With the default route the other names go to the tunnel's servers, so the local resolvers
    // are neither needed nor mentioned in the log.
    if (!settings.defaultRoute) {
        const QList<QHostAddress> others = otherNameServers(plan);
        if (others.isEmpty())
            writeLog(QStringLiteral("DNS: %1 names no resolver of the local network besides the forwarder: "
                                    "names outside the tunnel's domains will not resolve")
                         .arg(m_options.resolvConf));
        else
            *otherNames = QStringLiteral(", other names to %1").arg(addressList(others));
    }
    m_forwarder = std::make_unique<DnsForwarder>(m_options.dnsmasq);
    const QString address = m_options.forwarderAddress.toString();
    // Called after this function has returned, hence the copy of the address. It logs and leaves
    // m_applied alone, so the next revert() still takes back the settings that point at the
    // forwarder.
    const auto stopped = [this, address](const QString &how) {
        writeLog(QStringLiteral("DNS: the forwarder on %1 stopped by itself (%2): names through it no longer "
                                "resolve until the tunnel reconnects")
                     .arg(address, how));
    };
    if (!m_forwarder->start(forwarderArguments(plan), &error, stopped)) {
        m_forwarder.reset();
        writeLog(QStringLiteral("DNS: not applied: %1").arg(error));
        return false;
    }
    // The pid exists only after the start, so this is recorded after the fact, unlike the settings
    // changed later.
    m_applied.forwarderPid = m_forwarder->pid();
    m_applied.forwarderAddress = m_options.forwarderAddress;
    // A forwarder without a record could not be found by a later run, so it is stopped again.
    if (!writeRecord(&error)) {
        m_forwarder.reset();
        m_applied = {};
        writeLog(QStringLiteral("DNS: not applied: %1").arg(error));
        return false;
    }
    return true;
}

// Reads the present configuration before replacing it. An empty one is recorded too: undo() then
// sets the empty map, which clears the global DNS again.
bool TunnelDns::pointNetworkManager(const QStringList &searches, QString *error) {
    const std::optional<QVariantMap> previous = networkManager::globalDns(error);
    if (!previous)
        return false;
    // Recorded first: a host that dies right after the change still puts the previous one back.
    m_applied.previousGlobalDns = previous;
    if (writeRecord(error) &&
        networkManager::setGlobalDns(networkManager::forwarderGlobalDns(m_options.forwarderAddress, searches),
                                     error))
        return true;
    // The record is written again without this part but still with the forwarder, which keeps
    // running for resolvconf. The separate error string leaves the first failure in place for the
    // caller.
    m_applied.previousGlobalDns.reset();
    QString ignored;
    writeRecord(&ignored);
    return false;
}

// The record's name goes into the file before the record is added, so a run that dies in between
// leaves enough to delete it.
bool TunnelDns::pointResolvconf(const QStringList &searches, QString *error) {
    m_applied.resolvconfRecord = resolvconf::kForwarderRecord;
    const QByteArray record = resolvconf::recordText({m_options.forwarderAddress}, searches);
    if (writeRecord(error) &&
        resolvconf::addRecord(m_options.resolvconf, resolvconf::kForwarderRecord, record, error))
        return true;
    // The program may have stored the record before it failed or timed out, so it is deleted in
    // any case; the result does not matter here.
    QString ignored;
    resolvconf::deleteRecord(m_options.resolvconf, resolvconf::kForwarderRecord, &ignored);
    m_applied.resolvconfRecord.clear();
    writeRecord(&ignored);
    return false;
}

// Does nothing when nothing is applied, so calling it twice is harmless. m_applied is emptied
// before undo() runs.
void TunnelDns::revert() {
    if (m_applied.isEmpty())
        return;
    writeLog(undo(std::exchange(m_applied, {})));
}

// Takes back each part that is present and goes on when one fails, collecting a clause for each
// into one log line. The settings that point at the forwarder are undone before it is stopped, so
// the system is not left asking a stopped server in between. Serves both this run's state and a
// leftover record.
QString TunnelDns::undo(const AppliedDns &applied, const QString &suffix) {
    QStringList clauses;
    // The error is used only when the step failed, so text left in the shared string by an earlier
    // step does not show.
    const auto note = [&clauses](bool done, const QString &what, const QString &error) {
        clauses << (done ? QStringLiteral("reverted %1").arg(what)
                         : QStringLiteral("could not revert %1: %2").arg(what, error));
    };
    QString error;
    if (applied.resolvedLink > 0) {
        // A link that is gone took its DNS with it: resolved has nothing left to revert then.
        const bool done = resolved::revertLink(applied.resolvedLink, &error) ||
                          error.contains(QLatin1String("org.freedesktop.resolve1.NoSuchLink"));
        note(done, QStringLiteral("systemd-resolved link %1").arg(applied.resolvedLink), error);
    }
    if (applied.previousGlobalDns)
        note(networkManager::setGlobalDns(*applied.previousGlobalDns, &error),
             QStringLiteral("NetworkManager's global DNS"), error);
    if (!applied.resolvconfRecord.isEmpty())
        note(resolvconf::deleteRecord(m_options.resolvconf, applied.resolvconfRecord, &error),
             QStringLiteral("resolvconf record %1").arg(applied.resolvconfRecord), error);
    if (applied.forwarderPid > 0) {
        const QString forwarder = applied.forwarderAddress.toString();
        // The forwarder of this run is owned here, and resetting the pointer stops it. Otherwise
        // the pid comes from a record and may belong to another program by now, so isOurs() checks
        // it against the dnsmasq path and the address before it is stopped.
        if (m_forwarder && m_forwarder->pid() == applied.forwarderPid) {
            m_forwarder.reset();
            clauses << QStringLiteral("stopped the forwarder on %1").arg(forwarder);
        } else if (DnsForwarder::isOurs(applied.forwarderPid, m_options.dnsmasq, applied.forwarderAddress)) {
            openvpnRuntime::stopProcess(pid_t(applied.forwarderPid), DnsForwarder::kStopTimeoutMs);
            clauses
                << QStringLiteral("stopped the forwarder %1 on %2").arg(applied.forwarderPid).arg(forwarder);
        } else {
            clauses << QStringLiteral("no forwarder of the host runs as %1 on %2")
                           .arg(applied.forwarderPid)
                           .arg(forwarder);
        }
    }
    m_forwarder.reset();
    QFile::remove(recordPath());
    return QStringLiteral("DNS: ") + clauses.join(QStringLiteral(", ")) + suffix;
}

// NetworkManager keeps a global DNS set over D-Bus across its restarts and the machine's, while
// the record lives in /run: after a power loss only the configuration itself says it was ours.
QString TunnelDns::clearForgottenGlobalDns() {
    QString why;
    // An empty result means there is nothing to report. Where NetworkManager does not manage
    // resolv.conf, its global DNS is left as it is.
    if (!networkManager::managesResolvConf(&why))
        return {};
    QString error;
    const std::optional<QVariantMap> current = networkManager::globalDns(&error);
    // Only a configuration of the exact shape forwarderGlobalDns() makes, searches aside, is taken
    // as left over; one with other servers or domains stays.
    if (!current || !networkManager::pointsOnlyAt(*current, m_options.forwarderAddress))
        return {};
    // The configuration from before the forwarder was in the lost record, so it cannot be put
    // back; clearing lets the connections' own DNS apply again.
    if (!networkManager::setGlobalDns({}, &error))
        return QStringLiteral(
                   "DNS: could not clear NetworkManager's global DNS, left on the forwarder's address "
                   "%1 with no record of a previous run: %2")
            .arg(m_options.forwarderAddress.toString(), error);
    return QStringLiteral(
               "DNS: cleared NetworkManager's global DNS, left on the forwarder's address %1 with no "
               "record of a previous run")
        .arg(m_options.forwarderAddress.toString());
}

// Has to run before apply(), whose record replaces the file read here. Returns one line for the
// log, or an empty string when there was nothing to undo.
QString TunnelDns::revertLeftover() {
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return clearForgottenGlobalDns();
    // Reads one byte past the bound, so that an oversized file can be told from one that just
    // fits.
    std::optional<AppliedDns> leftover = parseDnsRecord(file.read(kMaxDnsRecordBytes + 1), m_options.device);
    file.close();
    if (!leftover) {
        // What it described is unknown, so there is nothing to undo; removing it keeps the next
        // start from finding it again.
        QFile::remove(recordPath());
        return QStringLiteral("DNS: removed an unreadable record of a previous run");
    }
    QStringList notes;
    if (const int ifindex = leftover->resolvedLink; ifindex > 0) {
        // The index may have gone to another interface since; that one's DNS is not ours.
        char name[IF_NAMESIZE] = {};
        // Index 7 recorded for tun0 may be eth1 today, and reverting it would wipe that link's
        // DNS. An index that no longer exists gives no name and stays in the record; undo() counts
        // resolved's NoSuchLink answer as done.
        if (::if_indextoname(unsigned(ifindex), name) && QFile::decodeName(name) != m_options.device) {
            notes << QStringLiteral("link %1 left by a previous run is now %2; left alone")
                         .arg(ifindex)
                         .arg(QFile::decodeName(name));
            // Zero makes undo() pass over the link while the rest of the record is still taken
            // back.
            leftover->resolvedLink = 0;
        } else if (!resolved::isRunning()) {
            notes << QStringLiteral("systemd-resolved is not running; nothing of link %1 to revert")
                         .arg(ifindex);
            leftover->resolvedLink = 0;
        }
    }
    // The link was all the record held, so undo() is not needed, and the file it would have
    // removed is removed here.
    if (leftover->isEmpty()) {
        QFile::remove(recordPath());
        return QStringLiteral("DNS: ") + notes.join(QStringLiteral(", "));
    }
    // The suffix marks the log line as being about an earlier run; notes on a skipped link follow
    // after a semicolon.
    const QString reverted = undo(*leftover, QStringLiteral(" left by a previous run"));
    return notes.isEmpty() ? reverted : reverted + QStringLiteral("; ") + notes.join(QStringLiteral(", "));
}
