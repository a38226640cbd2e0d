import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orbisgate
import Orbisgate.Screens

// The connect screen: state, the one button, server picker, auto-connect, time and rates, and the
// account records, scaled to the window width (design width 400).
RoutePage {
    id: screen

    readonly property real topBarHeight: topBar.height
    readonly property real layoutHeight: state.layoutHeight(screen.height)
    // The status texts are wider than their column. The status line may reach the images beside
    // it (each side column leaves a third of its free width beside its image); the status label,
    // below the boxes of the side columns, may take the window's width.
    readonly property real statusTextWidth: rpx(160)
    readonly property real statusLabelWidth: screen.width - 24
    function rpx(size) { return state.setRpx(size, screen.width) }

    readonly property bool connected: state.tunnelState === TunnelController.Connected
    // The kill switch keeps the machine closed while the tunnel comes back: the button gives it up.
    readonly property bool heldClosed: state.tunnelState === TunnelController.HeldClosed
    function stateImage(tunnelState) {
        switch (tunnelState) {
        case TunnelController.Connected: return "connect_connected.png"
        case TunnelController.Connecting:
        case TunnelController.Reconnecting:
        case TunnelController.HeldClosed:
        case TunnelController.Disconnecting: return "connect_connecting.png"
        default: return "connect_disconnect.png"
        }
    }
    function buttonLabel(tunnelState) {
        switch (tunnelState) {
        case TunnelController.Connected:
        case TunnelController.HeldClosed: return "断开"
        case TunnelController.Connecting:
        case TunnelController.Reconnecting: return "连接中"
        case TunnelController.Disconnecting: return "断开中"
        default: return "连接"
        }
    }

    ConnectScreenState { id: state; objectName: "connectState" }

    header: ToolBar {
        id: topBar
        height: 48
        enabled: !nav.opened // nothing behind the open side navigation can be pressed
        background: Rectangle { color: "white" }
        ToolButton {
            id: menuButton
            objectName: "menuButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 4
            text: "\u2630"
            font.pixelSize: 22
            Accessible.name: screen.t("菜单")
            Accessible.onPressAction: clicked()
            Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) menuButton.clicked() }
            Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) menuButton.clicked() }
            // Opened from the keyboard, the panel shows where the focus went.
            onClicked: nav.open(visualFocus ? Qt.TabFocusReason : Qt.OtherFocusReason)
        }
    }

    Flickable {
        objectName: "connectScroller"
        anchors.fill: parent
        enabled: !nav.opened
        contentHeight: upper.height + recordPanel.height + 20
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: PageScrollBar {}

        Item {
            id: upper
            width: screen.width
            height: 400

            Image {
                anchors.fill: parent
                source: "qrc:/Orbisgate/assets/images/connect_bg.png"
                fillMode: Image.PreserveAspectCrop
            }

            Rectangle {
                objectName: "versionBadge"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 10
                width: versionText.implicitWidth + 12
                height: versionText.implicitHeight + 4
                radius: height / 2
                color: "transparent"
                border.color: "#ffffff"
                Text {
                    id: versionText
                    anchors.centerIn: parent
                    text: "V" + state.version
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: screen.t("版本号") + " " + text
                    color: "white"
                    font.pixelSize: 11
                }
            }

            RowLayout {
                id: columns
                anchors.top: parent.top
                anchors.topMargin: 28
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                // Account
                Column {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 6
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: screen.rpx(90)
                        height: width
                        source: "qrc:/Orbisgate/assets/images/connect_head.png"
                        fillMode: Image.PreserveAspectFit
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: screen.rpx(130)
                        height: 22
                        radius: 11
                        color: "white"
                        Row {
                            anchors.fill: parent
                            anchors.leftMargin: 6
                            anchors.rightMargin: 6
                            spacing: 4
                            Text {
                                id: accountIcon
                                text: "\u263a"
                                color: AppTheme.primary
                                font.pixelSize: Math.max(10, screen.rpx(12))
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            FittedText {
                                objectName: "accountName"
                                width: parent.width - accountIcon.width - parent.spacing
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                text: state.username
                                Accessible.name: screen.t("用户名") + ": " + text
                                color: "#2b2f36"
                                pixelSize: screen.rpx(12)
                            }
                        }
                    }
                }

                // Status
                Column {
                    Layout.preferredWidth: screen.rpx(100)
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    // The state keeps its whole width; the label before it gives way first. Both
                    // status texts may use the free space beside the column (statusTextWidth).
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: screen.statusTextWidth
                        height: 18
                        TextMetrics { id: statusLabelMetrics; font: statusLineLabel.font; text: statusLineLabel.text }
                        TextMetrics { id: statusMetrics; font: statusLine.font; text: statusLine.text }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            height: parent.height
                            FittedText {
                                id: statusLineLabel
                                objectName: "statusLineLabel"
                                width: Math.min(Math.ceil(statusLabelMetrics.advanceWidth) + 1,
                                                parent.parent.width - statusLine.width)
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                text: screen.t("内网连接状态") + ":"
                                // Read as part of the state beside it.
                                Accessible.ignored: true
                                color: "white"
                                pixelSize: screen.rpx(10)
                            }
                            FittedText {
                                id: statusLine
                                objectName: "statusLine"
                                width: Math.min(Math.ceil(statusMetrics.advanceWidth) + 1, parent.parent.width)
                                height: parent.height
                                verticalAlignment: Text.AlignVCenter
                                text: screen.t(screen.connected ? "已连接" : "未连接")
                                Accessible.role: Accessible.StaticText
                                Accessible.name: screen.t("内网连接状态") + ": " + text
                                color: "white"
                                font.bold: true
                                pixelSize: screen.rpx(11)
                            }
                        }
                    }
                    Image {
                        objectName: "stateImage"
                        width: screen.rpx(100)
                        height: width
                        source: "qrc:/Orbisgate/assets/images/" + screen.stateImage(state.tunnelState)
                        fillMode: Image.PreserveAspectFit
                    }
                    // Held closed, the state is a sentence the user must read whole: it takes the
                    // free band across the window and a second line, and the time line gives way.
                    FittedText {
                        objectName: "statusLabel"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: screen.statusLabelWidth
                        height: screen.heldClosed ? implicitHeight : 18
                        text: screen.t(state.stateLabel)
                        wrapMode: screen.heldClosed ? Text.WordWrap : Text.NoWrap
                        maximumLineCount: screen.heldClosed ? 2 : 1
                        fontSizeMode: screen.heldClosed ? Text.FixedSize : Text.HorizontalFit
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: "white"
                        font.bold: screen.heldClosed
                        pixelSize: screen.rpx(12)
                    }
                }

                // Server
                Column {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.alignment: Qt.AlignTop
                    spacing: 6
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: screen.rpx(90)
                        height: width
                        source: "qrc:/Orbisgate/assets/images/connect_pop.png"
                        fillMode: Image.PreserveAspectFit
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: screen.rpx(130)
                        height: 22
                        radius: 11
                        color: "white"
                        border.color: picker.visualFocus ? "#333333" : "#c9ccd1"
                        ComboBox {
                            id: picker
                            objectName: "serverPicker"
                            anchors.fill: parent
                            anchors.leftMargin: 6
                            anchors.rightMargin: 2
                            model: state.servers
                            textRole: "area"
                            valueRole: "server"
                            currentIndex: indexOfValue(state.connectServer)
                            flat: true
                            font.pixelSize: Math.max(10, screen.rpx(12))
                            // Named by what it picks; the server picked follows the name.
                            Accessible.name: displayText === "" ? screen.t("服务器") : screen.t("服务器") + ": " + displayText
                            background: Item {}
                            // The list is as wide as its longest name, within the window; a name
                            // longer still wraps. The names are measured while the list is open
                            // only: measuring them costs more the more servers there are.
                            FontMetrics { id: entryMetrics; font.pixelSize: picker.font.pixelSize; font.weight: Font.DemiBold }
                            readonly property real widestEntry: {
                                if (!popup.visible)
                                    return 0
                                let widest = 0
                                for (const server of state.servers)
                                    widest = Math.max(widest, entryMetrics.advanceWidth(server.area))
                                return Math.ceil(widest)
                            }
                            popup.width: Math.min(screen.width - 16, Math.max(picker.width, widestEntry + 28))
                            popup.leftMargin: 8
                            popup.rightMargin: 8
                            indicator: Text {
                                x: picker.width - width - 2
                                y: (picker.height - height) / 2
                                text: "\u25be"
                                font.pixelSize: screen.rpx(15)
                                color: "#8a8f98"
                            }
                            contentItem: FittedText {
                                objectName: "serverPickerText"
                                Accessible.ignored: true // the picker's name says it
                                width: picker.width - screen.rpx(15) - 6
                                height: picker.height
                                text: picker.displayText
                                verticalAlignment: Text.AlignVCenter
                                color: "#2b2f36"
                                pixelSize: screen.rpx(12)
                            }
                            // The server names come from the backend: the list shows them as plain text.
                            delegate: ItemDelegate {
                                id: serverItem
                                required property var modelData
                                required property int index
                                objectName: "serverPickerItem"
                                width: ListView.view.width
                                text: modelData[picker.textRole]
                                highlighted: picker.highlightedIndex === index
                                hoverEnabled: picker.hoverEnabled
                                font.pixelSize: picker.font.pixelSize
                                font.weight: picker.currentIndex === index ? Font.DemiBold : Font.Normal
                                contentItem: Text {
                                    text: serverItem.text
                                    textFormat: Text.PlainText
                                    font: serverItem.font
                                    color: "#2b2f36"
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                            onActivated: (index) => state.serverPicked(valueAt(index))
                        }
                    }
                }
            }

            Column {
                anchors.top: columns.bottom
                anchors.topMargin: 10
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                ProgressButton {
                    objectName: "connectButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 150
                    height: 35
                    implicitHeight: 35
                    controller: state.buttonController
                    t: screen.t
                    text: screen.t(screen.buttonLabel(state.tunnelState))
                    fill: screen.connected || screen.heldClosed ? "#e5484d" : AppTheme.primary
                    onClicked: state.pressButton()
                }

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    height: 28
                    CheckBox {
                        id: autoBox
                        anchors.verticalCenter: parent.verticalCenter
                        height: 28
                        objectName: "autoConnectBox"
                        scale: 0.8
                        checked: state.autoConnect
                        text: ""
                        Accessible.name: screen.t("自动连接")
                        Accessible.checkable: true
                        Accessible.checked: checked
                        Accessible.onToggleAction: state.autoConnectSwitched(!checked)
                        Accessible.onPressAction: state.autoConnectSwitched(!checked)
                        onToggled: state.autoConnectSwitched(checked)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.t("自动连接")
                        color: "white"
                        font.pixelSize: 13
                        MouseArea { anchors.fill: parent; onClicked: state.autoConnectSwitched(!autoBox.checked) }
                    }
                }

                Text {
                    objectName: "timeLine"
                    visible: !screen.heldClosed // no tunnel, no time
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.t("连接时间") + ": " + state.timeText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: "white"
                    font.pixelSize: 14
                }
            }

            Rectangle {
                id: rates
                objectName: "ratesPanel"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(screen.width - 16, 341)
                height: 115
                radius: 8
                color: "white"

                Row {
                    id: rateRow
                    // The screen's state under a name a delegate's own `state` does not hide.
                    readonly property QtObject screenState: state
                    anchors.centerIn: parent
                    Repeater {
                        // A fixed model: the rates are bound inside the delegates, so a new rate changes
                        // two texts instead of rebuilding both halves.
                        model: [
                            { label: "上行", image: "connect_up.png", name: "up" },
                            { label: "下行", image: "connect_down.png", name: "down" }
                        ]
                        delegate: Row {
                            id: half
                            required property var modelData
                            required property int index
                            Rectangle {
                                visible: half.index === 1
                                width: 1
                                height: 70
                                anchors.verticalCenter: parent.verticalCenter
                                color: "#e3e5e8"
                            }
                            Item {
                                width: Math.min(170, (rates.width - 1) / 2)
                                height: 115
                                Text {
                                    id: figure
                                    objectName: half.modelData.name + "Rate"
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.left: parent.left
                                    anchors.leftMargin: 14
                                    width: parent.width - 84
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 12
                                    text: half.index === 0 ? rateRow.screenState.upValue : rateRow.screenState.downValue
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: screen.t(half.modelData.label) + ": " + text + " " + unit.text
                                    color: "#2b2f36"
                                    font.pixelSize: 30
                                    font.bold: true
                                }
                                Image {
                                    x: figure.x + Math.min(figure.contentWidth, figure.width) + 2
                                    y: figure.y + 2
                                    width: 10
                                    height: 10
                                    source: "qrc:/Orbisgate/assets/images/" + half.modelData.image
                                    fillMode: Image.PreserveAspectFit
                                }
                                Column {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        anchors.right: parent.right
                                        text: screen.t(half.modelData.label)
                                        color: "#8a8f98"
                                        font.pixelSize: 12
                                    }
                                    Text {
                                        id: unit
                                        objectName: half.modelData.name + "Unit"
                                        anchors.right: parent.right
                                        text: half.index === 0 ? rateRow.screenState.upUnit : rateRow.screenState.downUnit
                                        color: "#2b2f36"
                                        font.pixelSize: 12
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            id: recordPanel
            objectName: "recordPanel"
            anchors.top: upper.bottom
            width: screen.width
            height: Math.max(0, screen.layoutHeight - 400 - screen.topBarHeight - 20)
            color: "white"

            readonly property int rowCount: state.recordRowCount(screen.layoutHeight, screen.topBarHeight, 0)

            Column {
                anchors.fill: parent
                anchors.leftMargin: screen.rpx(12)
                anchors.rightMargin: screen.rpx(12)
                anchors.topMargin: 20
                anchors.bottomMargin: 20
                spacing: 10

                Text {
                    text: screen.t("账号记录")
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: "#2b2f36"
                    font.pixelSize: 15
                    font.bold: true
                }

                Item {
                    objectName: "noRecords"
                    visible: state.records.length === 0
                    width: parent.width
                    height: 50
                    Text {
                        anchors.centerIn: parent
                        text: screen.t("暂无记录")
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: "#a0a5ad"
                        font.pixelSize: 12
                    }
                }

                Repeater {
                    objectName: "recordRows"
                    model: state.records.slice(0, Math.max(0, recordPanel.rowCount))
                    delegate: Row {
                        id: row
                        required property var modelData
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: screen.rpx(3)
                        height: 33
                        Accessible.role: Accessible.Row
                        Accessible.name: [row.modelData.time, row.modelData.osType, row.modelData.srcIp,
                                          screen.t(row.modelData.describe)].join(", ")
                        // The widths share the row (376 of the design's 400) so that the outcome
                        // column holds its longest translation ("Network probe") whole.
                        RecordCell { width: screen.rpx(124); fontSize: screen.rpx(11); text: row.modelData.time }
                        RecordCell { width: screen.rpx(54); fontSize: screen.rpx(11); text: row.modelData.osType }
                        RecordCell { width: screen.rpx(96); fontSize: screen.rpx(11); text: row.modelData.srcIp }
                        RecordCell { width: screen.rpx(93); fontSize: screen.rpx(11); text: screen.t(row.modelData.describe) }
                    }
                }
            }
        }
    }

    ConnectNav {
        id: nav
        parent: screen // above the top bar too
        anchors.fill: parent
        t: screen.t
        username: state.username
        version: state.version
        killSwitch: state.killSwitch
        allowLocalNetwork: state.allowLocalNetwork
        choicesApplyNextConnect: state.choicesApplyNextConnect
        onKillSwitchSwitched: (on) => state.killSwitchSwitched(on)
        onAllowLocalNetworkSwitched: (on) => state.allowLocalNetworkSwitched(on)
        onChangePassword: NavigatorKey.push("/changePwd")
        onShowLog: NavigatorKey.push("/log")
        onSignOut: state.signOut()
        onClosedFromFocus: (reason) => menuButton.forceActiveFocus(reason)
    }
    // Back from a screen opened from the panel: the panel is still open and has the keyboard again.
    StackView.onActivated: {
        if (nav.opened)
            nav.takeFocus()
    }
}
