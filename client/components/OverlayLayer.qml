import QtQuick
import QtQuick.Controls
import Orbisgate

// The face of the loading overlay: a transparent layer over the whole window with a dark panel in
// the centre holding a spinner and its status, or a toast with a cross or a tick.
Item {
    id: layer

    readonly property bool showing: LoadingOverlay.kind !== LoadingOverlay.None
    property int shownKind: LoadingOverlay.None
    property string shownText: ""

    objectName: "overlay"
    visible: showing || opacity > 0
    opacity: showing ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: AppTheme.overlayFadeMs } }

    // A layer made while something already shows (a new window, a reloaded view) starts with it.
    Component.onCompleted: {
        if (LoadingOverlay.kind !== LoadingOverlay.None) {
            layer.shownKind = LoadingOverlay.kind
            layer.shownText = LoadingOverlay.text
        }
    }

    // Keep what is fading out on screen until it has faded.
    Connections {
        target: LoadingOverlay
        function onChanged() {
            if (LoadingOverlay.kind !== LoadingOverlay.None) {
                layer.shownKind = LoadingOverlay.kind
                layer.shownText = LoadingOverlay.text
            }
        }
    }

    MouseArea {
        objectName: "overlayBarrier"
        anchors.fill: parent
        enabled: layer.showing
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => mouse.accepted = true
        onClicked: LoadingOverlay.tapped()
        onWheel: (wheel) => wheel.accepted = true
    }

    TextMetrics {
        id: measure
        font.pixelSize: 14
        text: layer.shownText.split("\n").reduce((a, b) => a.length >= b.length ? a : b, "")
    }

    Rectangle {
        objectName: "overlayPanel"
        anchors.centerIn: parent
        // Sized from the unwrapped message, so a toast only wraps when the window is too narrow.
        width: Math.min(parent.width - 48, Math.max(120, measure.advanceWidth + 40, 80))
        height: content.implicitHeight + 36
        radius: 8
        color: "#d9000000"

        Accessible.role: Accessible.AlertMessage
        Accessible.name: layer.shownText

        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: layer.shownKind === LoadingOverlay.Loading
                running: visible && layer.showing
                implicitWidth: 40
                implicitHeight: 40
            }
            Text {
                objectName: "overlayIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: layer.shownKind === LoadingOverlay.Error || layer.shownKind === LoadingOverlay.Success
                text: layer.shownKind === LoadingOverlay.Error ? "\u2715" : "\u2713"
                color: "white"
                font.pixelSize: 32
            }
            Text {
                objectName: "overlayText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: layer.shownText // may hold a message of the backend
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                visible: text.length > 0
            }
        }
    }
}
