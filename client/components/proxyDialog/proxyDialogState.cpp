#include "proxyDialogState.h"

#include "tunnel/tunnelController.h"

ProxyDialogState::ProxyDialogState(QObject *parent) : TunnelPromptState(parent) {
    connect(m_tunnel, &TunnelController::proxyCredentialsRequested, this, &ProxyDialogState::changed);
    connect(m_tunnel, &TunnelController::proxyCredentialsClosed, this, &ProxyDialogState::changed);
}

bool ProxyDialogState::open() const {
    return m_tunnel && m_tunnel->proxyQuestion().has_value();
}

QString ProxyDialogState::kind() const {
    return open() ? QString(m_tunnel->proxyQuestion()->kindLabel()) : QString();
}

QString ProxyDialogState::address() const {
    return open() ? m_tunnel->proxyQuestion()->address() : QString();
}

bool ProxyDialogState::retry() const {
    return open() && m_tunnel->proxyQuestion()->retry;
}

QString ProxyDialogState::problem(const QString &username, const QString &password) {
    using Problem = ProxyCredentials::Problem;
    switch (ProxyCredentials{username, password}.problem()) {
    case Problem::UsernameTooLong:
        return QStringLiteral("用户名不能超过255字节");
    case Problem::UsernameControl:
        return QStringLiteral("用户名不能包含控制字符");
    case Problem::PasswordTooLong:
        return QStringLiteral("密码不能超过255字节");
    case Problem::PasswordControl:
        return QStringLiteral("密码不能包含控制字符");
    case Problem::NoUsername:
    case Problem::None:
        break;
    }
    return {};
}

bool ProxyDialogState::fits(const QString &username, const QString &password) {
    return ProxyCredentials{username, password}.problem() == ProxyCredentials::Problem::None;
}

bool ProxyDialogState::answer(const QString &username, const QString &password, bool remember) {
    return m_tunnel && m_tunnel->answerProxyCredentials(ProxyCredentials{username, password}, remember);
}

void ProxyDialogState::cancel() {
    if (m_tunnel) {
        m_tunnel->cancelProxyCredentials();
    }
}
