#pragma once
#include <QSize>

class QScreen;
class QWindow;

// The window's sizes on a screen. The design sizes are what the pages are drawn for; on a screen
// whose available area is smaller, each side is cut to that area so that no part of the window,
// not even at its smallest, lies beyond the screen (the pages scroll instead).
namespace WindowFit {

inline constexpr QSize kDesignSize{420, 760};
inline constexpr QSize kDesignMinimum{320, 560};

struct Sizes {
    QSize first;
    QSize minimum;
};

// The first and the minimum size for an available area in device-independent pixels. An empty
// area (no screen known) leaves the design sizes.
Sizes fit(QSize design, QSize designMinimum, QSize available);

// The sizes for a screen (the design sizes when there is none).
Sizes forScreen(const QScreen *screen);

// Keeps the window's minimum inside the available area of whichever screen it is on, and shrinks
// a window that no longer fits after a move to a smaller screen.
void follow(QWindow &window);

} // namespace WindowFit
