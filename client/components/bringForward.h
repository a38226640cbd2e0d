#pragma once

class QWindow;

// Shows the window, un-minimised, above the others and with the keyboard: what a tray click and a
// second start of the client ask for.
void bringForward(QWindow *window);
