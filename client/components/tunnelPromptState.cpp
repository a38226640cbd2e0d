#include "tunnelPromptState.h"

#include "components/bringForward.h"
#include "components/clientRoot.h"
#include "tunnel/tunnelController.h"

TunnelPromptState::TunnelPromptState(QObject *parent) : QObject(parent), m_tunnel(&ClientRoot::tunnel()) {
    connect(m_tunnel, &QObject::destroyed, this, &TunnelPromptState::changed);
}

void TunnelPromptState::showWindow(QWindow *window) {
    if (window) {
        bringForward(window);
    }
}
