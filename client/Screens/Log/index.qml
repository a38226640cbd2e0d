import QtQuick
import QtQuick.Controls
import Orbisgate
import Orbisgate.Screens

// The log screen: the local log, newest entry first and numbered, under a header band that stays
// in place; the round button in the band uploads the whole log.
RoutePage {
    id: screen

    LogScreenState { id: logState }

    // Escape goes back as the back arrow does; the page takes the keyboard focus when it shows, so
    // that Escape reaches it before anything inside was clicked.
    Keys.onEscapePressed: screen.StackView.view.popRoute()
    StackView.onActivated: screen.forceActiveFocus()

    header: BackTopBar {
        language: screen.language
        onBackPressed: screen.StackView.view.popRoute()
    }

    ListView {
        id: list
        objectName: "logList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: logState.entries
        spacing: 10
        ScrollBar.vertical: PageScrollBar {}
        // Keeps the first entry below the header band.
        header: Item { width: list.width; height: 110 }
        footer: Item { width: list.width; height: 16 }

        delegate: Rectangle {
            id: card
            required property int index
            required property string modelData
            readonly property int number: list.count - index

            objectName: "logCard" + number
            x: 16
            width: list.width - 32
            height: cardText.implicitHeight + 24
            radius: 8
            color: "#f7f7f7"
            border.color: "#ececec"

            Text {
                id: cardText
                objectName: "logCardText"
                x: 12
                y: 12
                width: parent.width - 24
                text: "Count：" + card.number + "\n" + card.modelData
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                wrapMode: Text.Wrap
                color: "#333333"
                font.pixelSize: 13
                lineHeight: 1.15
            }
        }
    }

    // The header band over the list: the title on the left, the upload button on the right.
    Rectangle {
        id: band
        objectName: "logHeaderBand"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 100
        color: AppTheme.background

        Rectangle {
            id: accent
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: title.verticalCenter
            width: 4
            height: 26
            radius: 2
            color: AppTheme.primary
        }
        Text {
            id: title
            objectName: "logTitle"
            anchors.left: accent.right
            anchors.leftMargin: 10
            anchors.right: uploadColumn.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: t("日志详情")
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: "#222222"
            font.pixelSize: 24
            font.bold: true
            elide: Text.ElideRight
        }

        Column {
            id: uploadColumn
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            RoundButton {
                id: uploadButton
                objectName: "uploadLogButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 52
                height: 52
                Accessible.role: Accessible.Button
                Accessible.name: caption.text
                Accessible.onPressAction: uploadButton.clicked()
                Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) uploadButton.clicked() }
                Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) uploadButton.clicked() }
                onClicked: logState.upload()

                background: Rectangle {
                    radius: width / 2
                    color: uploadButton.down ? Qt.darker(AppTheme.primary, 1.15) : AppTheme.primary
                    border.color: uploadButton.visualFocus ? "#333333" : "transparent"
                    border.width: 2
                }
                contentItem: Item {
                    EnvelopeIcon {
                        anchors.centerIn: parent
                        width: 24
                        height: 18
                        color: "white"
                    }
                }
            }
            Text {
                id: caption
                objectName: "uploadLogCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                text: t("上报日志")
                color: "#555555"
                font.pixelSize: 12
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: "#eeeeee"
        }
    }
}
