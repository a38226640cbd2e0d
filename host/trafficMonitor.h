#pragma once

#include "drivers/tunnelDriver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Turns a driver's byte counters into "flow" every 1/3 s (bytes moved in that third of a
// second) and its connected time into "duration" every second, while the tunnel is up. With a
// speed above 1 its clock runs that many times faster (a simulated hour in a few seconds).
class TrafficMonitor : public QObject {
    Q_OBJECT
public:
    explicit TrafficMonitor(TunnelDriver *driver, int speed = 1, QObject *parent = nullptr);

signals:
    void flow(quint64 sent, quint64 received);
    void duration(qint64 seconds);

private:
    void onStatusChanged(TunnelStatus status);
    void onTick();
    void scheduleNextTick();

    TunnelDriver *m_driver;
    int m_speed;
    QTimer m_ticker;
    QElapsedTimer m_connectedSince; // survives a reasserting spell
    qint64 m_ticks = 0;             // thirds of a second since connected
    TrafficCounters m_last;
};
