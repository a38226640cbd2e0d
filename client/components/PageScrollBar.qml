import QtQuick
import QtQuick.Controls

// The vertical scroll bar of a page: it stays in sight while the page is taller than the window,
// so that a user sees there is more below, and hides when everything fits.
ScrollBar {
    objectName: "pageScrollBar"
    policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
}
