/*
 * Clears only the minimised flag before showing and activating the window, so a maximised one
 * stays maximised; null does nothing.
 */
#include "bringForward.h"

#include <QWindow>

void bringForward(QWindow *window) {
    if (!window) {
        return;
    }
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}
