import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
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
    // The kill switch, the local network beside it, and whether a change waits for the next connect.
    property bool killSwitch: false
    property bool allowLocalNetwork: false
    property bool choicesApplyNextConnect: false

    signal changePassword()
    signal showLog()
    signal signOut()
    signal killSwitchSwitched(bool on)
    signal allowLocalNetworkSwitched(bool on)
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
    // The entries in their order on screen that can take the focus (a disabled one cannot).
    function entryItems() {
        const items = []
        for (let i = 0; i < entryColumn.children.length; ++i) {
            if (entryColumn.children[i].navEntry === true && entryColumn.children[i].enabled)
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

                // Start at login: the switch shows whether the autostart entry is there, also after
                // a failed switch.
                NavSwitch {
                    objectName: "navAutostart"
                    nav: nav
                    text: nav.t("开机启动")
                    on: autostart.enabled
                    onSwitched: (value) => autostart.setEnabled(value)
                    // A power sign drawn here, like the padlock: the fonts at hand have none.
                    glyph: Item {
                        Rectangle {
                            x: 3; y: 4; width: 16; height: 16; radius: 8
                            color: "transparent"; border.width: 2; border.color: AppTheme.primary
                        }
                        Rectangle { x: 7; y: 1; width: 8; height: 8; color: "white" }
                        Rectangle { x: 10; y: 1; width: 2; height: 10; radius: 1; color: AppTheme.primary }
                    }
                }

                NavSwitch {
                    objectName: "navKillSwitch"
                    nav: nav
                    text: nav.t("断网保护")
                    Accessible.description: nav.t("VPN断开时阻止所有流量绕过VPN")
                    on: nav.killSwitch
                    note: nav.choicesApplyNextConnect ? nav.t("下次连接时生效") : ""
                    onSwitched: (value) => nav.killSwitchSwitched(value)
                    // A shield drawn here, like the padlock.
                    glyph: Shape {
                        antialiasing: true
                        ShapePath {
                            strokeWidth: 2
                            strokeColor: AppTheme.primary
                            fillColor: "transparent"
                            joinStyle: ShapePath.RoundJoin
                            startX: 11; startY: 2
                            PathLine { x: 19; y: 5 }
                            PathQuad { x: 11; y: 21; controlX: 19; controlY: 16 }
                            PathQuad { x: 3; y: 5; controlX: 3; controlY: 16 }
                            PathLine { x: 11; y: 2 }
                        }
                        ShapePath {
                            strokeWidth: 2
                            strokeColor: AppTheme.primary
                            fillColor: "transparent"
                            capStyle: ShapePath.RoundCap
                            joinStyle: ShapePath.RoundJoin
                            startX: 7.5; startY: 11
                            PathLine { x: 10; y: 13.5 }
                            PathLine { x: 14.5; y: 8.5 }
                        }
                    }
                }

                // Beside the kill switch only: without it nothing is closed.
                NavSwitch {
                    objectName: "navAllowLocalNetwork"
                    nav: nav
                    enabled: nav.killSwitch
                    text: nav.t("允许访问本地网络")
                    Accessible.description: nav.t("断网保护开启时仍可访问局域网内的设备")
                    labelPixelSize: 15
                    on: nav.allowLocalNetwork
                    onSwitched: (value) => nav.allowLocalNetworkSwitched(value)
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
