#include "tunnelDns.h"

#include "dnsLogging.h"
#include "drivers/openvpnRuntime.h"
#include "drivers/tunnelDriver.h"
#include "resolvconfRecord.h"
#include "resolvedLink.h"

#include <QDir>
#include <QFile>

#include <net/if.h>

Q_LOGGING_CATEGORY(lcDns, "orbisgate.host.dns")

namespace {

const QString kResolved = QStringLiteral("resolved");
const QString kResolvconf = QStringLiteral("resolvconf");

} // namespace

TunnelDns::TunnelDns(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

void TunnelDns::writeLog(const QString &line) {
    emit logLine(logTunnelLine(lcDns, line));
}

QString TunnelDns::recordPath() const {
    return QDir(m_options.runtimeDirectory).filePath(kRecordFile);
}

void TunnelDns::apply(const ParsedDns &dns) {
    revert();
    for (const QString &dropped : dns.dropped)
        writeLog(QStringLiteral("DNS: left out %1").arg(dropped));
    const DnsSettings &settings = dns.settings;
    const QString &device = m_options.device;
    if (settings.servers.isEmpty()) {
        writeLog(settings.hasDomains()
                     ? QStringLiteral("DNS: domains but no DNS server from the tunnel; nothing applied on %1")
                           .arg(device)
                     : QStringLiteral("DNS: no DNS server from the tunnel; %1 keeps the system's DNS")
                           .arg(device));
        return;
    }
    const QString what = settings.describe();
    QString error;
    if (resolved::isRunning()) {
        const int ifindex = int(::if_nametoindex(QFile::encodeName(device).constData()));
        const Applied applied{Applied::Through::Resolved, ifindex};
        // The record comes first: a host that dies between the two still finds what to take back.
        if (ifindex > 0 && writeRecord(applied, &error) && resolved::applyToLink(ifindex, settings, &error)) {
            m_applied = applied;
            writeLog(QStringLiteral("DNS: %1 on %2 through systemd-resolved").arg(what, device));
            return;
        }
        if (ifindex <= 0)
            error = QStringLiteral("no device %1").arg(device);
        if (QFile::exists(recordPath()))
            m_applied = applied; // what may have been set is taken back as usual
        writeLog(QStringLiteral("DNS: not applied: systemd-resolved refused: %1").arg(error));
        return;
    }
    if (resolvconf::isInstalled(m_options.resolvconf)) {
        const Applied applied{Applied::Through::Resolvconf, 0};
        if (writeRecord(applied, &error) &&
            resolvconf::addRecord(m_options.resolvconf, resolvconfRecord(), settings, &error)) {
            m_applied = applied;
            writeLog(QStringLiteral("DNS: %1 on %2 through resolvconf").arg(what, device));
            return;
        }
        if (QFile::exists(recordPath()))
            m_applied = applied;
        writeLog(QStringLiteral("DNS: not applied: resolvconf failed: %1").arg(error));
        return;
    }
    writeLog(QStringLiteral("DNS: not applied: systemd-resolved is not running and %1 is not installed, "
                            "so names in the tunnel's domains will not resolve through it (%2)")
                 .arg(m_options.resolvconf, what));
}

void TunnelDns::revert() {
    if (const std::optional<Applied> applied = std::exchange(m_applied, std::nullopt))
        writeLog(undo(*applied));
}

QString TunnelDns::undo(const Applied &applied) {
    QString error;
    bool done = false;
    QString through;
    if (applied.through == Applied::Through::Resolved) {
        through = QStringLiteral("systemd-resolved link %1").arg(applied.ifindex);
        // A link that is gone took its DNS with it: resolved has nothing left to revert then.
        done = resolved::revertLink(applied.ifindex, &error) ||
               error.contains(QLatin1String("org.freedesktop.resolve1.NoSuchLink"));
    } else {
        through = QStringLiteral("resolvconf record %1").arg(resolvconfRecord());
        done = resolvconf::deleteRecord(m_options.resolvconf, resolvconfRecord(), &error);
    }
    QFile::remove(recordPath());
    return done ? QStringLiteral("DNS: reverted %1").arg(through)
                : QStringLiteral("DNS: could not revert %1: %2").arg(through, error);
}

bool TunnelDns::writeRecord(const Applied &applied, QString *error) {
    const QString line = applied.through == Applied::Through::Resolved
                             ? QStringLiteral("%1 %2\n").arg(kResolved).arg(applied.ifindex)
                             : kResolvconf + u'\n';
    return openvpnRuntime::writePrivateFile(recordPath(), line.toUtf8(), error);
}

QString TunnelDns::revertLeftover() {
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList words = QString::fromUtf8(file.read(64)).split(u' ', Qt::SkipEmptyParts);
    file.close();
    bool isNumber = false;
    const int ifindex = words.size() == 2 ? words.at(1).trimmed().toInt(&isNumber) : 0;
    if (words.size() == 2 && words.at(0) == kResolved && isNumber && ifindex > 0) {
        // The index may have gone to another interface since; that one's DNS is not ours.
        char name[IF_NAMESIZE] = {};
        if (::if_indextoname(unsigned(ifindex), name) && QFile::decodeName(name) != m_options.device) {
            QFile::remove(recordPath());
            return QStringLiteral("DNS: link %1 left by a previous run is now %2; left alone")
                .arg(ifindex)
                .arg(QFile::decodeName(name));
        }
        if (!resolved::isRunning()) {
            QFile::remove(recordPath());
            return QStringLiteral("DNS: systemd-resolved is not running; nothing of link %1 to revert")
                .arg(ifindex);
        }
        return undo({Applied::Through::Resolved, ifindex});
    }
    if (words.size() == 1 && words.at(0).trimmed() == kResolvconf)
        return undo({Applied::Through::Resolvconf, 0});
    QFile::remove(recordPath());
    return QStringLiteral("DNS: removed an unreadable record of a previous run");
}
