import QtQuick
import QtQuick.Controls
import Orbisgate

// The loading overlay above every page and every dialog. Dialogs live in the window's popup
// layer, above the pages, so the overlay lives there too, stacked above them. It is a plain item
// of that layer rather than a popup: a popup is a dialog to assistive tools, and this one, open for
// the window's whole life, would stand in their tree as an empty dialog the size of the window.
// The layer drawn from it covers the window and takes presses only while a spinner or a toast
// shows.
Item {
    id: host

    objectName: "overlayHost"
    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 1000

    OverlayLayer {
        anchors.fill: parent
    }
}
