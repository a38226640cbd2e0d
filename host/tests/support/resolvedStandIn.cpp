/*
 * Answers link-DNS calls from a worker thread and keeps a text log of them beside the state they
 * leave on each link. A bus call lands in a slot of ResolvedManager, which logs a line through
 * record and then changes the link map through updateLink or forgetLink. The test's thread reads
 * the results through calls and linksAsked, so one mutex guards both the log and the map. Nothing
 * arrives from the bus until start has succeeded.
 */
#include "resolvedStandIn.h"

#include "dns/resolvedLink.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHostAddress>
#include <QMutexLocker>
#include <QtEndian>

#include <sys/socket.h>

// The object on the bus; it lives in the stand-in's thread, where its calls arrive.
class ResolvedManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.resolve1.Manager")
public:
    explicit ResolvedManager(ResolvedStandIn *standIn) : m_standIn(standIn) {}

public slots:
    // Family and length must agree for an entry to be read as an address. Any other entry is
    // logged as text such as "(family 2 with 3 bytes)", so a wrong call shows up in the test's
    // comparison.
    void SetLinkDNS(int ifindex, const QList<resolved::LinkAddress> &addresses) {
        QStringList texts;
        for (const resolved::LinkAddress &address : addresses) {
            const bool v4 = address.family == AF_INET && address.address.size() == 4;
            const bool v6 = address.family == AF_INET6 && address.address.size() == 16;
            if (v4)
                texts << QHostAddress(qFromBigEndian<quint32>(address.address.constData())).toString();
            else if (v6)
                texts
                    << QHostAddress(reinterpret_cast<const quint8 *>(address.address.constData())).toString();
            else
                texts << QStringLiteral("(family %1 with %2 bytes)")
                             .arg(address.family)
                             .arg(address.address.size());
        }
        m_standIn->record(QStringLiteral("SetLinkDNS %1 %2").arg(ifindex).arg(texts.join(u' ')));
        m_standIn->updateLink(ifindex, [&texts](ResolvedStandIn::Link &link) { link.servers = texts; });
    }
    // The ~ mark goes to the log alone. The link keeps the bare name, because linksAsked matches
    // both kinds of domain alike.
    void SetLinkDomains(int ifindex, const QList<resolved::LinkDomain> &domains) {
        QStringList texts;
        for (const resolved::LinkDomain &domain : domains)
            texts << (domain.routingOnly ? u'~' + domain.domain : domain.domain);
        m_standIn->record(QStringLiteral("SetLinkDomains %1 %2").arg(ifindex).arg(texts.join(u' ')));
        // The new list replaces the old one, so a second call doesn't add to the first.
        m_standIn->updateLink(ifindex, [&domains](ResolvedStandIn::Link &link) {
            link.domains.clear();
            for (const resolved::LinkDomain &domain : domains)
                link.domains << domain.domain;
        });
    }
    void SetLinkDefaultRoute(int ifindex, bool enable) {
        m_standIn->record(
            QStringLiteral("SetLinkDefaultRoute %1 %2").arg(ifindex).arg(enable ? "true" : "false"));
        m_standIn->updateLink(ifindex, [enable](ResolvedStandIn::Link &link) { link.defaultRoute = enable; });
    }
    void RevertLink(int ifindex) {
        m_standIn->record(QStringLiteral("RevertLink %1").arg(ifindex));
        m_standIn->forgetLink(ifindex);
    }

private:
    ResolvedStandIn *m_standIn;
};

ResolvedStandIn::ResolvedStandIn()
    : m_connectionName(QStringLiteral("resolved-stand-in-%1").arg(quintptr(this))) {}

ResolvedStandIn::~ResolvedStandIn() {
    {
        // This handle must be gone before disconnectFromBus, which leaves a connection open while
        // a QDBusConnection still refers to it.
        QDBusConnection bus(m_connectionName);
        bus.unregisterObject(resolved::kPath);
        bus.unregisterService(resolved::kService);
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    // The manager is destroyed after this body, so its thread has to be finished by then.
    m_thread.wait();
}

bool ResolvedStandIn::start(const QString &busAddress, QString *error) {
    resolved::registerTypes();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    if (!bus.isConnected()) {
        *error = QStringLiteral("cannot reach the bus: %1").arg(bus.lastError().message());
        return false;
    }
    m_thread.start();
    m_manager = std::make_unique<ResolvedManager>(this);
    // Moved before it is registered, so that even the first call runs in the worker thread. It has
    // no parent, which moveToThread requires.
    m_manager->moveToThread(&m_thread);
    if (!bus.registerObject(resolved::kPath, m_manager.get(), QDBusConnection::ExportAllSlots)) {
        *error = QStringLiteral("cannot register %1").arg(resolved::kPath);
        return false;
    }
    // The name comes last: whoever sees it on the bus finds the object already there.
    if (!bus.registerService(resolved::kService)) {
        *error =
            QStringLiteral("cannot take the name %1: %2").arg(resolved::kService, bus.lastError().message());
        return false;
    }
    return true;
}

QStringList ResolvedStandIn::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void ResolvedStandIn::clearCalls() {
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

void ResolvedStandIn::record(const QString &call) {
    QMutexLocker lock(&m_mutex);
    m_calls << call;
}

void ResolvedStandIn::updateLink(int ifindex, const std::function<void(Link &)> &change) {
    QMutexLocker lock(&m_mutex);
    change(m_links[ifindex]);
}

void ResolvedStandIn::forgetLink(int ifindex) {
    QMutexLocker lock(&m_mutex);
    m_links.remove(ifindex);
}

void ResolvedStandIn::addLocalLink(int ifindex, const QString &server) {
    QMutexLocker lock(&m_mutex);
    m_links[ifindex] = Link{{server}, {}, true};
}

// resolved's routing of a lookup: the links whose domains (search or routing-only, "." for the
// root) end the name with the longest match; when none matches, the links that are a DNS default
// route. Only links with servers count.
QList<int> ResolvedStandIn::linksAsked(const QString &name) const {
    QMutexLocker lock(&m_mutex);
    // Below the root's length of 0, so that "." still counts as a match when nothing longer does.
    qsizetype best = -1;
    QList<int> matching;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (it->servers.isEmpty())
            continue;
        for (const QString &domain : it->domains) {
            // The added dot keeps matches to whole labels: "db.corp.test" ends in "corp.test",
            // "xcorp.test" does not.
            const bool matches =
                domain == QLatin1String(".") || name == domain || name.endsWith(u'.' + domain);
            const qsizetype length = domain == QLatin1String(".") ? 0 : domain.size();
            if (!matches || length < best)
                continue;
            // A longer match discards the links found so far, an equal one joins them. For
            // "db.corp.test", link 3 with "." is taken at length 0, then link 7 with "corp.test"
            // at 9 replaces it.
            if (length > best)
                matching.clear();
            best = length;
            if (!matching.contains(it.key()))
                matching << it.key();
        }
    }
    if (!matching.isEmpty())
        return matching;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (!it->servers.isEmpty() && it->defaultRoute)
            matching << it.key();
    }
    return matching;
}

#include "resolvedStandIn.moc"
