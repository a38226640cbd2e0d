/*
 * Cuts the window's design sizes to a screen's available area. fit does the arithmetic, and follow
 * repeats it on each screen change.
 */
#include "windowFit.h"

#include <QScreen>
#include <QWindow>

namespace WindowFit {

Sizes fit(QSize design, QSize designMinimum, QSize available) {
    if (available.isEmpty()) {
        return {design, designMinimum};
    }
    // With 1366 by 720 available, 420 by 760 becomes 420 by 720; the minimum stays.
    return {design.boundedTo(available), designMinimum.boundedTo(available)};
}

namespace {
QSize availableArea(const QScreen *screen) {
    return screen ? screen->availableGeometry().size() : QSize();
}
} // namespace

Sizes forScreen(const QScreen *screen) {
    return fit(kDesignSize, kDesignMinimum, availableArea(screen));
}

void follow(QWindow &window) {
    QObject::connect(&window, &QWindow::screenChanged, &window, [&window](QScreen *screen) {
        window.setMinimumSize(forScreen(screen).minimum);
        const QSize available = availableArea(screen);
        // Without a screen the area is invalid, and bounding by it would collapse the window.
        if (!available.isEmpty()) {
            window.resize(window.size().boundedTo(available));
        }
    });
}

} // namespace WindowFit
