import QtQuick
import QtQuick.Controls
import Orbisgate

// The loading overlay above every page and every dialog. Dialogs live in the window's popup
// layer, above the pages, so the overlay lives there too, stacked above them. The popup that
// carries it has no size of its own: it never takes a press for itself, and the layer drawn from
// it covers the window and takes presses only while a spinner or a toast shows. It stays open for
// the window's whole life, so that the layer is always there to be found. Having no name, it is a
// pane to assistive tools, not an empty dialog over every page (accessibility/accessibleItem.cpp).
Popup {
    id: host

    objectName: "overlayHost"
    parent: Overlay.overlay
    x: 0
    y: 0
    width: 0
    height: 0
    padding: 0
    z: 1000
    modal: false
    dim: false
    focus: false
    closePolicy: Popup.NoAutoClose
    background: null
    visible: true

    OverlayLayer {
        width: host.parent ? host.parent.width : 0
        height: host.parent ? host.parent.height : 0
    }
}
