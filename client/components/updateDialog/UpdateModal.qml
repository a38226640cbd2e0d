import QtQuick
import QtQuick.Controls
import Orbisgate

// The update dialog above every screen. A tap on the barrier never closes it; a back request
// (Escape) closes it only when it can be closed, and one that cannot be closed stays for good.
// It scales in from its centre.
Popup {
    id: modal

    required property bool canClose
    // The language of the screens beneath, so that a switch re-renders the dialog's texts too.
    property LanguageModel language
    readonly property var t: language ? language.t : function (text) { return "" }

    objectName: "updateModal"
    modal: true
    dim: true
    focus: true
    // build: the guard that refuses every back request of a dialog that cannot be closed.
    closePolicy: modalState.canClose ? Popup.CloseOnEscape : Popup.NoAutoClose
    anchors.centerIn: parent
    width: 280
    height: 280
    padding: 0
    background: null

    UpdateModalState {
        id: modalState
        canClose: modal.canClose
    }

    Overlay.modal: Rectangle {
        objectName: "updateModalBarrier"
        color: "#80000000"
    }

    enter: Transition {
        NumberAnimation { property: "scale"; from: 0; to: 1; duration: modalState.entranceMs; easing.type: Easing.Linear }
    }
    exit: Transition {
        NumberAnimation { property: "scale"; from: 1; to: 0; duration: modalState.entranceMs; easing.type: Easing.Linear }
    }

    // center: the 280-high box with the card in the middle and, when the dialog can be closed,
    // the close button at the bottom.
    contentItem: Item {
        objectName: "updateModalCenter"
        Accessible.role: Accessible.Dialog
        Accessible.name: modal.t("发现新版本") + " " + modalState.lastVersion

        Loader {
            anchors.centerIn: parent
            sourceComponent: body
        }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            active: modalState.canClose
            sourceComponent: closeButton
        }
    }

    // close: a flat button with the close image; pressing it closes the dialog.
    Component {
        id: closeButton
        AbstractButton {
            id: button
            objectName: "updateModalClose"
            width: 40
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: modal.t("关闭")
            Accessible.onPressAction: button.clicked()
            Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
            Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) button.clicked() }
            onClicked: modal.close()
            background: Rectangle {
                radius: width / 2
                color: button.down ? "#33ffffff" : "transparent"
            }
            contentItem: Item {
                Image {
                    id: closeImage
                    anchors.centerIn: parent
                    width: 32
                    height: 32
                    source: "qrc:/Orbisgate/assets/images/close.png"
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                // Until the image is there, a drawn cross stands in for it.
                Text {
                    anchors.centerIn: parent
                    visible: closeImage.status !== Image.Ready
                    text: "\u2715"
                    color: "white"
                    font.pixelSize: 22
                }
            }
        }
    }

    // body: the white card with the title row, the notes and the update button.
    Component {
        id: body
        Rectangle {
            objectName: "updateModalBody"
            width: 280
            height: 180
            radius: 15
            color: "white"

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 20
                width: 250

                MyLayoutBuilder {
                    width: parent.width
                    height: 22
                    Item {
                        implicitWidth: titleRow.implicitWidth
                        implicitHeight: titleRow.implicitHeight
                        Row {
                            id: titleRow
                            anchors.centerIn: parent
                            spacing: 5
                            Text {
                                objectName: "updateModalTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                text: modal.t("发现新版本")
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                                color: "#222222"
                                font.pixelSize: 16
                                font.bold: true
                            }
                            Text {
                                objectName: "updateModalVersion"
                                anchors.verticalCenter: parent.verticalCenter
                                text: modalState.lastVersion
                                textFormat: Text.PlainText
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                color: "grey"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
                Item { width: 1; height: 15 }
                Flickable {
                    objectName: "updateModalNotesBox"
                    width: 250
                    height: 60
                    clip: true
                    contentWidth: width
                    contentHeight: notes.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    flickableDirection: Flickable.VerticalFlick
                    // Always shown when the notes are longer than the box, so that the rest is found.
                    ScrollBar.vertical: ScrollBar {
                        id: notesBar
                        policy: notes.implicitHeight > 60 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    Text {
                        id: notes
                        objectName: "updateModalNotes"
                        width: parent.width
                        text: modalState.content
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        wrapMode: Text.Wrap
                        // Room for the bar whether it shows or not: the notes' height decides that.
                        rightPadding: notesBar.implicitWidth + 2
                        color: "#333333"
                        font.pixelSize: 14
                    }
                }
                Item { width: 1; height: 10 }
                ProgressButton {
                    id: updateButton
                    objectName: "updateModalButton"
                    width: 250
                    height: 40
                    implicitHeight: 40
                    text: modal.t("立即更新")
                    controller: modalState.btnController
                    t: modal.t
                    onClicked: modalState.openDownload()
                    background: Rectangle {
                        radius: height / 2
                        color: updateButton.down ? Qt.darker(AppTheme.primary, 1.15) : AppTheme.primary
                        border.color: updateButton.visualFocus ? "#333333" : "transparent"
                    }
                }
            }
        }
    }
}
