/*
 * Runs the tray icon: it shows the tunnel's state, offers the exit entry and lets clicks bring the
 * window forward. setUp() makes the icon, the menu and the click handler in separate steps with a
 * wait between them, and remove() may undo it during such a wait. The tunnel's signals lead to
 * refresh(), which turns state, server name and time into mark and tooltip through TrayStatus.
 * Whether m_icon exists tells the other methods if there is anything to draw on.
 */
#include "systemTray.h"

#include "components/async.h"
#include "components/bringForward.h"
#include "model/Info.h"
#include "trayStatus.h"
#include "tunnel/tunnelController.h"

#include <QDebug>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcTray, "orbisgate.client.tray")
} // namespace

SystemTray::SystemTray(QWindow *window, TunnelController *tunnel) : m_window(window), m_tunnel(tunnel) {}

SystemTray::~SystemTray() {
    remove();
}

QCoro::Task<bool> SystemTray::setUp() {
    // The tray may be removed (and this object deleted) while a step waits.
    QPointer<SystemTray> self(this);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcTray) << "system tray: no tray on this desktop; running without a tray icon";
        co_return false;
    }
    m_icon = std::make_unique<QSystemTrayIcon>();
    // Followed from the first drawing on: the state may change while the steps below wait a turn.
    if (m_tunnel) {
        connect(m_tunnel, &TunnelController::changed, this, &SystemTray::refresh);
        connect(m_tunnel, &TunnelController::timeChanged, this, &SystemTray::refresh);
    }
    // Before show(), because QSystemTrayIcon complains when it is shown without an icon.
    refresh();
    m_icon->show();
    co_await Async::nextTurn();
    // self comes first: m_icon is read through this object, which is gone if the tray was deleted.
    // A null m_icon means that remove() ran while the object lived on.
    if (!self || !m_icon) {
        co_return false;
    }

    buildMenu();
    co_await Async::nextTurn();
    if (!self || !m_icon) {
        co_return false;
    }

    // The icon does not take the menu over; m_menu stays its owner.
    m_icon->setContextMenu(m_menu.get());
    co_await Async::nextTurn();
    if (!self || !m_icon) {
        co_return false;
    }

    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onEvent(eventName(reason)); });
    co_return true;
}

QString SystemTray::toolTip() const {
    // The server by the name the picker and the notifications give it.
    const QString server = InfoModel::connectServerName();
    if (!m_tunnel) {
        return TrayStatus::toolTip(TunnelController::State::Disconnected, server, 0, 0, 0);
    }
    return TrayStatus::toolTip(m_tunnel->state(), server, m_tunnel->hour(), m_tunnel->minute(),
                               m_tunnel->second());
}

void SystemTray::refresh() {
    if (!m_icon) {
        return;
    }
    const TrayStatus::Mark mark =
        TrayStatus::markFor(m_tunnel ? m_tunnel->state() : TunnelController::State::Disconnected);
    // Redrawn only when the mark changes: the time ticks every second.
    if (!m_shownMark || *m_shownMark != mark) {
        m_icon->setIcon(TrayStatus::icon(mark));
        m_shownMark = mark;
    }
    const QString tip = toolTip();
    if (m_icon->toolTip() != tip) {
        m_icon->setToolTip(tip);
    }
}

void SystemTray::buildMenu() {
    m_menu = std::make_unique<QMenu>();
    // Shown as written in every language.
    QAction *exit = m_menu->addAction(QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, &SystemTray::exitChosen);
}

QString SystemTray::eventName(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return QStringLiteral("click");
    case QSystemTrayIcon::Context:
        return QStringLiteral("right-click");
    case QSystemTrayIcon::DoubleClick:
        return QStringLiteral("double-click");
    case QSystemTrayIcon::MiddleClick:
        return QStringLiteral("middle-click");
    case QSystemTrayIcon::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

void SystemTray::onEvent(const QString &eventName) {
    qCInfo(lcTray).noquote() << "eventName: " + eventName;
    // Double and middle clicks are only logged.
    if (eventName == QLatin1String("click") || eventName == QLatin1String("right-click")) {
        bringForward(m_window);
    }
}

// Only signals; MyAppState passes it on, and run() then hides the window and quits.
void SystemTray::exitChosen() {
    emit exitRequested();
}

// May run twice, as MyAppState::dispose() calls it and then the destructor does; each step copes
// with what is already gone.
void SystemTray::remove() {
    if (m_tunnel) {
        disconnect(m_tunnel, nullptr, this, nullptr);
    }
    if (m_icon) {
        m_icon->hide();
    }
    // The icon goes before the menu it points to.
    m_icon.reset();
    m_menu.reset();
    // Forgotten together with the icon: otherwise refresh() would take the mark for drawn and
    // leave a new icon blank.
    m_shownMark.reset();
}

bool SystemTray::isShown() const {
    return m_icon && m_icon->isVisible();
}

bool SystemTray::showMessage(const QString &summary, const QString &body) {
    if (!isShown()) {
        return false;
    }
    m_icon->showMessage(summary, body, m_icon->icon());
    return true;
}
