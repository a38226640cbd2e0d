#include "challengeDialogState.h"

#include "tunnel/tunnelController.h"

ChallengeDialogState::ChallengeDialogState(QObject *parent) : TunnelPromptState(parent) {
    connect(m_tunnel, &TunnelController::challengeRequested, this, &ChallengeDialogState::changed);
    connect(m_tunnel, &TunnelController::challengeClosed, this, &ChallengeDialogState::changed);
}

bool ChallengeDialogState::open() const {
    return m_tunnel && m_tunnel->challenge().has_value();
}

QString ChallengeDialogState::text() const {
    return open() ? m_tunnel->challenge()->text : QString();
}

bool ChallengeDialogState::echo() const {
    return open() && m_tunnel->challenge()->echo;
}

bool ChallengeDialogState::fits(const QString &code) {
    return HostChallenge::answerFits(code);
}

bool ChallengeDialogState::answer(const QString &code) {
    return m_tunnel && m_tunnel->answerChallenge(code);
}

void ChallengeDialogState::cancel() {
    if (m_tunnel) {
        m_tunnel->cancelChallenge();
    }
}
