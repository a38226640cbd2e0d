#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

class ResolvedManager;

// A stand-in for systemd-resolved's Manager on a test's own bus: it takes the per-link calls
// the host makes (SetLinkDNS, SetLinkDomains, SetLinkDefaultRoute, RevertLink), answers them
// and records each one as a line, e.g. "SetLinkDNS 7 10.232.0.1", "SetLinkDomains 7
// corp.orbisgate.test ~lab.test" (~ marks a routing-only domain), "SetLinkDefaultRoute 7 false",
// "RevertLink 7". It serves from a thread of its own, so it answers while the test blocks.
class ResolvedStandIn {
public:
    ResolvedStandIn();
    ~ResolvedStandIn();
    ResolvedStandIn(const ResolvedStandIn &) = delete;
    ResolvedStandIn &operator=(const ResolvedStandIn &) = delete;

    // Takes resolved's name on the bus at this address; false with the reason in error.
    bool start(const QString &busAddress, QString *error);

    QStringList calls() const;
    void clearCalls();
    void record(const QString &call);

    // What the calls left on each link, as resolved keeps it.
    struct Link {
        QStringList servers;
        QStringList domains; // "." is the root domain
        bool defaultRoute = false;
    };
    void updateLink(int ifindex, const std::function<void(Link &)> &change);
    void forgetLink(int ifindex);
    // A link of the local network, as a DHCP lease leaves it: a server and the DNS default route.
    void addLocalLink(int ifindex, const QString &server);
    // The links resolved would ask for this name, by its rules for routing lookups to links.
    QList<int> linksAsked(const QString &name) const;

private:
    QString m_connectionName;
    QThread m_thread;
    std::unique_ptr<ResolvedManager> m_manager;
    mutable QMutex m_mutex;
    QStringList m_calls;
    QMap<int, Link> m_links;
};
