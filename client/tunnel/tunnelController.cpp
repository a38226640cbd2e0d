#include "tunnelController.h"

TunnelController::TunnelController(QObject *parent) : QObject(parent) {}

TunnelController::~TunnelController() = default;

TunnelController::State TunnelController::state() const
{
    if (!m_hostPresent) {
        return State::HostAbsent;
    }
    switch (m_status) {
    case FlutterVpnStatus::connected:
        return State::Connected;
    case FlutterVpnStatus::connecting:
        return State::Connecting;
    case FlutterVpnStatus::disconnecting:
        return State::Disconnecting;
    default:
        return State::Disconnected;
    }
}

QCoro::Task<> TunnelController::beginSession() { co_return; }
void TunnelController::serverListSettled(bool) {}
void TunnelController::endSession() {}
QCoro::Task<> TunnelController::press(bool, bool) { co_return; }
void TunnelController::pickServer(const QString &) {}
void TunnelController::setAutoConnect(bool) {}
