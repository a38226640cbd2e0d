#include "closeToTray.h"

#include "uiLogging.h"

#include <QDebug>
#include <QEvent>

CloseToTray::CloseToTray(QWindow *window, std::function<bool()> trayShown)
    : m_window(window), m_trayShown(std::move(trayShown)) {
    if (m_window) {
        m_window->installEventFilter(this);
    }
}

CloseToTray::~CloseToTray() {
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

bool CloseToTray::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window || event->type() != QEvent::Close || !m_trayShown()) {
        return false;
    }
    // An ignored close leaves the window as it is; it is hidden instead, and the application is
    // not told that its last window closed.
    event->ignore();
    m_window->hide();
    qCInfo(lcUi) << "window: closed to the tray";
    return true;
}
