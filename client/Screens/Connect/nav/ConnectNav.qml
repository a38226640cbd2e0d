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
    function focusEntry(index, reason) {
        focusedEntry = (index + entries.count) % entries.count
        focusReason = reason
        entries.itemAt(focusedEntry).forceActiveFocus(reason)
    }

    Keys.onEscapePressed: nav.close(Qt.ShortcutFocusReason)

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
                color: "#8a8f98"
                font.pixelSize: 14
            }
            Item { width: 1; height: 18 }

            Repeater {
                id: entries
                model: [
                    { key: "修改密码", icon: "\u26bf", name: "navChangePwd" },
                    { key: "日志", icon: "\u25a4", name: "navLog" },
                    { key: "退出登录", icon: "\u21e5", name: "navSignOut" }
                ]
                delegate: ItemDelegate {
                    id: entry
                    required property var modelData
                    required property int index
                    objectName: modelData.name
                    width: panel.width
                    height: 52
                    text: nav.t(modelData.key)
                    Accessible.name: text
                    Accessible.role: Accessible.MenuItem
                    Accessible.onPressAction: entry.clicked()
                    Keys.onTabPressed: nav.focusEntry(entry.index + 1, Qt.TabFocusReason)
                    Keys.onBacktabPressed: nav.focusEntry(entry.index - 1, Qt.BacktabFocusReason)
                    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) entry.clicked() }
                    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) entry.clicked() }
                    onActiveFocusChanged: {
                        if (activeFocus)
                            nav.focusedEntry = entry.index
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
        }

        Text {
            objectName: "navVersion"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            anchors.horizontalCenter: parent.horizontalCenter
            text: nav.t("版本号") + "：" + nav.version
            textFormat: Text.PlainText
            color: "#8a8f98"
            font.pixelSize: 13
        }
    }
}
