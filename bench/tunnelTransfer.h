#pragma once

#include <QString>

class OpenvpnLab;

// One bounded bulk transfer through the lab's tunnel: a sender in the client namespace
// writes to a sink on the server's tunnel address for a fixed time, then waits until the
// sink has read everything. The rate counts the bytes the sink received over the whole
// time, the drain after the last write included.
struct TransferResult {
    qint64 bytesReceived = 0;
    double seconds = 0;
    QString error; // empty on success

    double megabitsPerSecond() const { return seconds > 0 ? bytesReceived * 8.0 / seconds / 1e6 : 0; }
};

TransferResult transferThroughTunnel(const OpenvpnLab &lab, int seconds);
