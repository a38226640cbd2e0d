#pragma once

#include "frame.h"

// What the host grants the peers on its socket, so that no local user can use up its
// descriptors, memory or time.
struct PeerLimits {
    int maxConnections = 64;
    int maxConnectionsPerUid = 16;
    // The longest call a client sends is a connect: a profile of up to 256 KiB and two
    // credentials of up to 255 bytes, in a map of four texts.
    quint32 maxFrameLength = 320 * 1024;
    // A partial frame that gets no further for this long closes its connection.
    int partialFrameTimeoutMs = 5000;
};
