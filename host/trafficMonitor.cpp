/*
 * Starts and stops a one-shot ticker with the tunnel's status, and at each tick reports the bytes
 * moved since the last reading, plus the elapsed seconds at every third tick.
 */
#include "trafficMonitor.h"

namespace {
constexpr int kTicksPerSecond = 3;
}

TrafficMonitor::TrafficMonitor(TunnelDriver *driver, int speed, QObject *parent)
    : QObject(parent), m_driver(driver), m_speed(std::max(speed, 1)) {
    m_ticker.setSingleShot(true);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &TrafficMonitor::onTick);
    connect(driver, &TunnelDriver::statusChanged, this, &TrafficMonitor::onStatusChanged);
}

void TrafficMonitor::onStatusChanged(TunnelStatus status) {
    if (status == TunnelStatus::Connected) {
        if (!m_connectedSince.isValid())
            m_connectedSince.start();
        // The clock kept running through Reasserting, so the count rejoins the grid: at 2500 ms
        // and speed 1 it is 7, and the next tick is due at 2666 ms. Rereading the counters keeps
        // earlier bytes out of the next flow.
        m_ticks = m_connectedSince.elapsed() * m_speed * kTicksPerSecond / 1000;
        m_last = m_driver->counters();
        scheduleNextTick();
        return;
    }
    m_ticker.stop();
    // After another status the next connection counts from zero.
    if (status != TunnelStatus::Reasserting)
        m_connectedSince.invalidate();
}

// Ticks are placed on the k/3 s grid from the moment of connecting, so they do not drift.
void TrafficMonitor::scheduleNextTick() {
    const qint64 dueMs = (m_ticks + 1) * 1000 / (kTicksPerSecond * m_speed);
    m_ticker.start(int(std::max<qint64>(0, dueMs - m_connectedSince.elapsed())));
}

void TrafficMonitor::onTick() {
    ++m_ticks;
    const TrafficCounters now = m_driver->counters();
    // A driver whose counters restart (a reconnect) must not produce a negative rate.
    const quint64 sent = now.sent >= m_last.sent ? now.sent - m_last.sent : now.sent;
    const quint64 received = now.received >= m_last.received ? now.received - m_last.received : now.received;
    m_last = now;
    emit flow(sent, received);
    if (m_ticks % kTicksPerSecond == 0)
        emit duration(m_ticks / kTicksPerSecond);
    scheduleNextTick();
}
