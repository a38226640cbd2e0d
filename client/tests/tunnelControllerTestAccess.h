#pragma once

#include "tunnel/tunnelController.h"

// What tests and benchmarks reach inside the tunnel controller: they hand it host events without
// a host, and look at its timers. Nothing of the client uses it.
class TunnelControllerTestAccess {
public:
    static void dispatch(TunnelController &tunnel, const QVariant &event) { tunnel.dispatch(event); }
    // A status event with the given text.
    static EventMessage statusEvent(const QString &text) {
        EventMessage message;
        message.type = QStringLiteral("status");
        message.status = text;
        return message;
    }
    static void statusChange(TunnelController &tunnel, const EventMessage &event) {
        tunnel.statusChange(event);
    }
    static void flowChange(TunnelController &tunnel, const EventMessage &event) { tunnel.flowChange(event); }
    static void timeChange(TunnelController &tunnel, const EventMessage &event) { tunnel.timeChange(event); }
    static void startEventChannelListen(TunnelController &tunnel) { tunnel.startEventChannelListen(); }
    static bool autoConnectRunning(const TunnelController &tunnel) {
        return tunnel.m_autoConnectTimer.isActive();
    }
};
