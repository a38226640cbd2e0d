import QtQuick
import QtQuick.Controls
import Orbisgate

// A switch of the side navigation: an icon, its label (with an optional note under it) and the
// drawn switch at the end. A Switch rather than a delegate: assistive tools read it as a check box.
// It shows `on`, the owner's value, also after a switch the owner did not take.
Switch {
    id: entry

    required property var nav // the side navigation, which moves the focus on Tab
    property bool on: false
    // Drawn in the icon's place; none leaves the place empty, so that a sub-entry's label lines up
    // under its parent's.
    property Component glyph: null
    property string note: ""
    property real labelPixelSize: 16
    readonly property bool navEntry: true

    signal switched(bool on)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(52, implicitContentHeight + topPadding + bottomPadding)
    checked: on
    function switchTo(value) {
        entry.switched(value)
        checked = Qt.binding(() => entry.on)
    }
    onToggled: switchTo(checked)
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: { if (entry.enabled) switchTo(!entry.on) }
    Accessible.onPressAction: { if (entry.enabled) switchTo(!entry.on) }
    Keys.onTabPressed: nav.focusNextTo(entry, 1, Qt.TabFocusReason)
    Keys.onBacktabPressed: nav.focusNextTo(entry, -1, Qt.BacktabFocusReason)
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) switchTo(!entry.on) }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) switchTo(!entry.on) }
    onActiveFocusChanged: {
        if (activeFocus)
            nav.entryFocused(entry)
    }
    indicator: Rectangle {
        objectName: entry.objectName + "Switch"
        x: entry.width - width - 16
        y: (entry.height - height) / 2
        width: 40
        height: 22
        radius: 11
        opacity: entry.enabled ? 1 : 0.45
        color: entry.checked ? AppTheme.primary : "#c9ccd1"
        Rectangle {
            x: entry.checked ? parent.width - width - 3 : 3
            y: 3
            width: 16
            height: 16
            radius: 8
            color: "white"
        }
    }
    // The menu entries' padding, so that icon and label line up with theirs.
    padding: 12
    verticalPadding: 8
    rightPadding: 16 + 40 + 10 // the drawn switch and a gap before it
    contentItem: Row {
        spacing: 14
        leftPadding: 12
        Item {
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            Loader {
                anchors.fill: parent
                sourceComponent: entry.glyph
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: entry.availableWidth - 12 - 22 - 14
            spacing: 2
            Text {
                objectName: entry.objectName + "Label"
                width: parent.width
                text: entry.text
                wrapMode: Text.WordWrap
                font.pixelSize: entry.labelPixelSize
                color: entry.enabled ? "#2b2f36" : "#a0a5ad"
            }
            Text {
                objectName: entry.objectName + "Note"
                visible: entry.note !== ""
                width: parent.width
                text: entry.note
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: "#8a8f98"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
