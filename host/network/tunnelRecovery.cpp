/*
 * Gathers network changes and resumes from sleep into reconnectWanted() and leaves the
 * reconnecting itself to the signal's receiver. A change that passes the filters in
 * onNetworkChanged() starts or extends a burst held by two timers, and whichever fires first calls
 * reconnect(); a resume calls it directly. The driver's status decides whether a reconnect is
 * wanted at all, can end a burst, and drives m_settling.
 */
#include "tunnelRecovery.h"

#include "logText.h"
#include "networkLogging.h"

Q_LOGGING_CATEGORY(lcNetwork, "orbisgate.host.network")

namespace {

// Changes at 0 and 100 ms lead to a reconnect at 600 ms. Changes every 400 ms would keep pushing
// the quiet timer back, so the limit ends that burst at 2000 ms.
constexpr int kQuietMs = 500;
constexpr int kBurstLimitMs = 2000;
constexpr int kSettleMs = 3000;

} // namespace

TunnelRecovery::TunnelRecovery(TunnelDriver *driver, const QString &tunnelDevice, QObject *parent)
    : QObject(parent), m_driver(driver), m_network(tunnelDevice) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    m_burstLimit.setSingleShot(true);
    m_burstLimit.setInterval(kBurstLimitMs);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    const auto burstOver = [this] { reconnect(QStringLiteral("network changed: reconnecting")); };
    connect(&m_quiet, &QTimer::timeout, this, burstOver);
    connect(&m_burstLimit, &QTimer::timeout, this, burstOver);
    connect(&m_settle, &QTimer::timeout, this, [this] { m_settling = false; });
    connect(&m_network, &NetworkChangeWatcher::changed, this, &TunnelRecovery::onNetworkChanged);
    connect(&m_sleep, &SleepWatcher::resumed, this, &TunnelRecovery::onResumed);
    connect(driver, &TunnelDriver::statusChanged, this, &TunnelRecovery::onStatusChanged);
}

void TunnelRecovery::start() {
    QString error;
    if (m_network.start(&error))
        qCInfo(lcNetwork, "network watch: following links, addresses and default routes");
    else
        qCWarning(lcNetwork, "network watch: %s; a change of network is not noticed", qPrintable(error));
    m_sleep.start();
}

bool TunnelRecovery::tunnelNeedsIt() const {
    const TunnelStatus status = m_driver->status();
    return status == TunnelStatus::Connected || status == TunnelStatus::Reasserting;
}

void TunnelRecovery::onNetworkChanged(const NetworkChange &change) {
    if (!tunnelNeedsIt())
        return;
    const bool connected = m_driver->status() == TunnelStatus::Connected;
    if (change.kind == NetworkChange::Kind::DefaultRoute && (!connected || m_settling))
        return;
    // While the tunnel is re-establishing, an addition does count: the new link or address may be
    // its way back to the server.
    if (change.addition && connected && m_settling)
        return;
    qCInfo(lcNetwork, "network watch: %s", qPrintable(oneLogLine(change.description)));
    // Later changes of the burst leave the limit and the logged first cause alone.
    if (!m_burstLimit.isActive()) {
        m_firstChange = change.description;
        m_burstLimit.start();
    }
    m_quiet.start();
}

void TunnelRecovery::onResumed() {
    if (tunnelNeedsIt())
        reconnect(QStringLiteral("resumed from sleep: reconnecting"));
}

void TunnelRecovery::onStatusChanged(TunnelStatus status) {
    // Back up (or down) on a network the burst has already changed: a reconnect for it would
    // only cut the fresh connection again. Only a burst of a re-establishing tunnel goes on.
    if (status != TunnelStatus::Reasserting) {
        m_quiet.stop();
        m_burstLimit.stop();
        m_firstChange.clear();
    }
    m_settling = true;
    // A drop within the settling time stops the timer, so the next Connected gets the full time
    // again.
    if (status == TunnelStatus::Connected)
        m_settle.start();
    else
        m_settle.stop();
}

void TunnelRecovery::reconnect(const QString &why) {
    // One timer may have fired with the other still running, or a resume may have cut into a
    // burst; left running, a timer would ask for a second reconnect.
    m_quiet.stop();
    m_burstLimit.stop();
    if (!tunnelNeedsIt())
        return;
    if (!m_firstChange.isEmpty())
        qCInfo(lcNetwork, "%s (first: %s)", qPrintable(why),
               qPrintable(oneLogLine(std::exchange(m_firstChange, QString()))));
    // What the reconnect does to the routes is not news.
    m_settle.stop();
    m_settling = true;
    emit reconnectWanted(why);
}
