import QtQuick
import QtQuick.Controls
import Orbisgate

// The side navigation of the connect screen. It is part of the page (not a popup above every
// page), so a screen opened from it covers it and coming back finds it still open. While open it
// holds the keyboard: Tab and Backtab go round its entries only, Escape closes it.
FocusScope {
    id: nav

    required property var t
    required property string username
    required property string version
    property bool opened: false

    signal changePassword()
    signal showLog()
    signal signOut()
    // Closed while it held the keyboard focus: the page gives the focus a place behind it, for the
    // reason given (closed from the keyboard, the focus shows there).
    signal closedFromFocus(int reason)

    // The entry that had the focus last, where the focus goes back to, and how it got there: given
    // from the keyboard, the focus shows again when it comes back.
    property int focusedEntry: 0
    property int focusReason: Qt.OtherFocusReason

    function open(reason) {
        autostart.refresh() // the file may have gone (or come) since the last look
        opened = true
        focusEntry(0, reason === undefined ? Qt.OtherFocusReason : reason)
    }
    function close(reason) {
        const hadFocus = activeFocus
        opened = false
        if (hadFocus)
            closedFromFocus(reason === undefined ? Qt.OtherFocusReason : reason)
    }
    function takeFocus() {
        focusEntry(focusedEntry, focusReason)
    }
    // The entries in their order on screen.
    function entryItems() {
        const items = []
        for (let i = 0; i < entryColumn.children.length; ++i) {
            if (entryColumn.children[i].navEntry === true)
                items.push(entryColumn.children[i])
        }
        return items
    }
    function focusEntry(index, reason) {
        const items = entryItems()
        focusedEntry = (index + items.length) % items.length
        focusReason = reason
        items[focusedEntry].forceActiveFocus(reason)
    }
    function focusNextTo(entry, step, reason) {
        focusEntry(entryItems().indexOf(entry) + step, reason)
    }
    function entryFocused(entry) {
        focusedEntry = entryItems().indexOf(entry)
    }

    Keys.onEscapePressed: nav.close(Qt.ShortcutFocusReason)

    AutostartEntry { id: autostart }

    // An entry that opens a screen or signs out.
    Component {
        id: menuEntry
        ItemDelegate {
            id: entry
            required property var modelData
            readonly property bool navEntry: true
            objectName: modelData.name
            width: panel.width
            height: 52
            text: nav.t(modelData.key)
            Accessible.name: text
            Accessible.role: Accessible.MenuItem
            Accessible.onPressAction: entry.clicked()
            Keys.onTabPressed: nav.focusNextTo(entry, 1, Qt.TabFocusReason)
            Keys.onBacktabPressed: nav.focusNextTo(entry, -1, Qt.BacktabFocusReason)
            Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) entry.clicked() }
            Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) entry.clicked() }
            onActiveFocusChanged: {
                if (activeFocus)
                    nav.entryFocused(entry)
            }
            contentItem: Row {
                spacing: 14
                leftPadding: 12
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    // A padlock drawn here: the fonts at hand have no padlock glyph.
                    Item {
                        visible: entry.modelData.name === "navChangePwd"
                        anchors.fill: parent
                        Rectangle {
                            x: 6; y: 1; width: 10; height: 13; radius: 5
                            color: "transparent"; border.width: 2; border.color: AppTheme.primary
                        }
                        Rectangle { x: 3; y: 9; width: 16; height: 12; radius: 2; color: AppTheme.primary }
                    }
                    Text {
                        visible: entry.modelData.name !== "navChangePwd"
                        anchors.centerIn: parent
                        text: entry.modelData.icon
                        font.pixelSize: 20
                        color: AppTheme.primary
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.text
                    font.pixelSize: 16
                    color: "#2b2f36"
                }
            }
            onClicked: {
                if (modelData.name === "navChangePwd")
                    nav.changePassword()
                else if (modelData.name === "navLog")
                    nav.showLog()
                else
                    nav.signOut()
            }
        }
    }

    visible: opened || panel.x > -panel.width
    z: 100

    Rectangle {
        objectName: "navScrim"
        anchors.fill: parent
        color: "black"
        opacity: nav.opened ? 0.35 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        MouseArea { anchors.fill: parent; onClicked: nav.close() }
    }

    Rectangle {
        id: panel
        objectName: "connectNav"
        width: Math.min(nav.width * 0.78, 300)
        height: nav.height
        x: nav.opened ? 0 : -width
        Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
        color: "white"

        Column {
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.topMargin: 36
            spacing: 6

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/Orbisgate/assets/images/connect_head.png"
                height: 40
                fillMode: Image.PreserveAspectFit
            }
            Text {
                objectName: "navUsername"
                width: parent.width - 32
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                text: nav.username
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: nav.t("用户名") + ": " + text
                color: "#8a8f98"
                font.pixelSize: 14
            }
            Item { width: 1; height: 18 }

            Column {
                id: entryColumn
                width: parent.width
                spacing: 6

                Repeater {
                    model: [
                        { key: "修改密码", icon: "\u26bf", name: "navChangePwd" },
                        { key: "日志", icon: "\u25a4", name: "navLog" }
                    ]
                    delegate: menuEntry
                }

                // Start at login: a switch that shows whether the autostart entry is there. A Switch
                // rather than a delegate: assistive tools read it as a check box.
                Switch {
                    id: autostartSwitch
                    readonly property bool navEntry: true
                    objectName: "navAutostart"
                    width: panel.width
                    height: 52
                    text: nav.t("开机启动")
                    checked: autostart.enabled
                    // The entry says what the file says, also after a failed switch.
                    function switchTo(on) {
                        autostart.setEnabled(on)
                        checked = Qt.binding(() => autostart.enabled)
                    }
                    onToggled: switchTo(checked)
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: checked
                    Accessible.onToggleAction: switchTo(!autostart.enabled)
                    Accessible.onPressAction: switchTo(!autostart.enabled)
                    Keys.onTabPressed: nav.focusNextTo(autostartSwitch, 1, Qt.TabFocusReason)
                    Keys.onBacktabPressed: nav.focusNextTo(autostartSwitch, -1, Qt.BacktabFocusReason)
                    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) switchTo(!autostart.enabled) }
                    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) switchTo(!autostart.enabled) }
                    onActiveFocusChanged: {
                        if (activeFocus)
                            nav.entryFocused(autostartSwitch)
                    }
                    indicator: Rectangle {
                        objectName: "navAutostartSwitch"
                        x: autostartSwitch.width - width - 16
                        y: (autostartSwitch.height - height) / 2
                        width: 40
                        height: 22
                        radius: 11
                        color: autostartSwitch.checked ? AppTheme.primary : "#c9ccd1"
                        Rectangle {
                            x: autostartSwitch.checked ? parent.width - width - 3 : 3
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
                    contentItem: Row {
                        spacing: 14
                        leftPadding: 12
                        // A power sign drawn here, like the padlock: the fonts at hand have none.
                        Item {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            Rectangle {
                                x: 3; y: 4; width: 16; height: 16; radius: 8
                                color: "transparent"; border.width: 2; border.color: AppTheme.primary
                            }
                            Rectangle { x: 7; y: 1; width: 8; height: 8; color: "white" }
                            Rectangle { x: 10; y: 1; width: 2; height: 10; radius: 1; color: AppTheme.primary }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: autostartSwitch.text
                            font.pixelSize: 16
                            color: "#2b2f36"
                        }
                    }
                }

                Repeater {
                    model: [{ key: "退出登录", icon: "\u21e5", name: "navSignOut" }]
                    delegate: menuEntry
                }
            }
        }

        Text {
            objectName: "navVersion"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            anchors.horizontalCenter: parent.horizontalCenter
            text: nav.t("版本号") + "：" + nav.version
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: "#8a8f98"
            font.pixelSize: 13
        }
    }
}
