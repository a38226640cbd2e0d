import QtQuick
import QtQuick.Controls
import Orbisgate

// A button with a built-in progress state: its controller's start() puts a spinner in place of the
// label, stop() brings the label back. It stays pressable while it spins; while it spins its
// accessible name says so, in the language of `t`. Return and Enter press it as Space does, once
// for a key held down.
Button {
    id: button

    property ProgressButtonController controller
    readonly property bool busy: controller ? controller.busy : false
    property color fill: AppTheme.primary
    property var t: function (text) { return "" }
    readonly property string busyWord: t("处理中")

    implicitHeight: 44
    Accessible.role: Accessible.Button
    Accessible.name: button.busy && button.busyWord !== "" ? button.text + ", " + button.busyWord : button.text
    Accessible.onPressAction: button.clicked()
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            color: "white"
            font.pixelSize: 16
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: button.busy
            running: visible
            implicitWidth: 28
            implicitHeight: 28
        }
    }
    background: Rectangle {
        radius: 6
        color: button.down ? Qt.darker(button.fill, 1.15) : button.fill
        border.color: button.visualFocus ? "#333333" : "transparent"
    }
}
