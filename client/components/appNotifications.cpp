#include "appNotifications.h"

#include "model/Info.h"
#include "model/Language.h"
#include "tunnel/tunnelController.h"

namespace {
const QString kSummary = QStringLiteral("Orbisgate");

// The text in the current language; the table's own (Chinese) text before a language is chosen.
QString translated(const QString &text) {
    const QString shown = Language::trans(text);
    return shown.isEmpty() ? text : shown;
}
} // namespace

AppNotifications::AppNotifications(TunnelController &tunnel, InfoModel &info,
                                   DesktopNotifier::TrayMessage trayMessage, QObject *parent)
    : QObject(parent), m_notifier(std::move(trayMessage)) {
    connect(&tunnel, &TunnelController::tunnelConnected, this, &AppNotifications::tunnelConnected);
    connect(&tunnel, &TunnelController::failed, this, &AppNotifications::tunnelFailed);
    connect(&info, &InfoModel::versionOffered, this, &AppNotifications::versionOffered);
}

void AppNotifications::tunnelConnected() {
    m_notifier.notify(kSummary,
                      translated(QStringLiteral("已连接到 %1")).arg(InfoModel::connectServerName()));
}

void AppNotifications::tunnelFailed(TunnelFailure failure, const QString &text) {
    m_notifier.notify(kSummary, text.isEmpty() ? translated(failureText(failure)) : text);
}

void AppNotifications::versionOffered(const QString &version) {
    if (version == m_versionTold) {
        return;
    }
    m_versionTold = version;
    m_notifier.notify(kSummary, translated(QStringLiteral("发现新版本 %1")).arg(version));
}
