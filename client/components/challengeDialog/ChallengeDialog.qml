import QtQuick
import QtQuick.Controls
import Orbisgate

// The one-time code dialog: open while the tunnel waits for a code. It shows the server's prompt
// as given, takes the code (hidden unless the server lets it be shown) and sends it with OK or
// Enter; Cancel or Escape takes the tunnel down. The typed code is cleared whenever the dialog
// opens or closes. It fits any window: the prompt scrolls when it is longer than the room left.
Popup {
    id: dialog

    // The language of the screens beneath, so that a switch re-renders the dialog's texts too.
    property LanguageModel language
    readonly property var t: language ? language.t : function (text) { return "" }
    readonly property int margin: 12

    objectName: "challengeDialog"
    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    // Escape goes through cancel() (below): a close that bypassed it would leave the tunnel waiting
    // for a code nobody is asked for.
    closePolicy: Popup.NoAutoClose
    visible: dialogState.open
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(margin, Math.round((parent.height - height) / 2)) : 0
    width: parent ? Math.min(300, parent.width - 2 * margin) : 300
    // The prompt's box takes what height the window leaves, so the dialog never needs more.
    readonly property real roomForPrompt: (parent ? parent.height : 600) - 2 * margin - topPadding - bottomPadding
    padding: 20

    ChallengeDialogState {
        id: dialogState
    }

    function submit() {
        if (dialogState.answer(codeField.text))
            codeField.clear()
    }
    function cancel() {
        codeField.clear()
        dialogState.cancel()
    }

    onAboutToShow: {
        codeField.clear()
        codeField.revealed = false
        dialogState.showWindow(codeField.Window.window)
    }
    onOpened: codeField.forceActiveFocus()
    onClosed: codeField.clear()

    Overlay.modal: Rectangle {
        objectName: "challengeDialogBarrier"
        color: "#80000000"
    }

    background: Rectangle {
        radius: 12
        color: "white"
    }

    contentItem: FocusScope {
        objectName: "challengeDialogCenter"
        implicitHeight: content.implicitHeight
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        // Escape from whichever control has the keyboard.
        Keys.onEscapePressed: dialog.cancel()

        Column {
            id: content
            width: parent.width
            spacing: 12

            Text {
                id: title
                objectName: "challengeDialogTitle"
                width: parent.width
                text: dialog.t("需要验证码")
                Accessible.role: Accessible.Heading
                Accessible.name: text
                horizontalAlignment: Text.AlignHCenter
                color: "#222222"
                font.pixelSize: 16
                font.bold: true
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 10
            }

            // The prompt takes what height the window leaves after the other rows, and scrolls.
            Flickable {
                id: promptBox
                objectName: "challengeDialogPromptBox"
                readonly property real others: title.height + codeField.height + buttons.height + 3 * content.spacing
                width: parent.width
                height: Math.max(20, Math.min(prompt.implicitHeight, dialog.roomForPrompt - others))
                clip: true
                contentWidth: width
                contentHeight: prompt.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick
                ScrollBar.vertical: ScrollBar {
                    id: promptBar
                    policy: prompt.implicitHeight > promptBox.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
                Text {
                    id: prompt
                    objectName: "challengeDialogPrompt"
                    width: parent.width
                    text: dialogState.text
                    // The server's words, never markup.
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    wrapMode: Text.Wrap
                    rightPadding: promptBar.policy === ScrollBar.AlwaysOn ? promptBar.width + 2 : 0
                    color: "#333333"
                    font.pixelSize: 14
                }
            }

            DialogField {
                id: codeField
                objectName: "challengeDialogField"
                width: parent.width
                focus: true
                // The server may let the code be shown as typed; else it is hidden, with the eye.
                secret: !dialogState.echo
                eyeObjectName: "challengeDialogEye"
                showName: dialog.t("显示验证码")
                hideName: dialog.t("隐藏验证码")
                placeholderText: dialog.t("请输入验证码")
                Accessible.description: dialogState.text
                onSubmitted: dialog.submit()
            }

            Row {
                id: buttons
                spacing: 12
                readonly property real buttonWidth: (parent.width - spacing) / 2

                ProgressButton {
                    id: cancelButton
                    objectName: "challengeDialogCancel"
                    width: buttons.buttonWidth
                    implicitHeight: 40
                    text: dialog.t("取消")
                    t: dialog.t
                    fill: "#A9AEB6"
                    onClicked: dialog.cancel()
                }
                ProgressButton {
                    id: okButton
                    objectName: "challengeDialogOk"
                    width: buttons.buttonWidth
                    implicitHeight: 40
                    text: dialog.t("确定")
                    t: dialog.t
                    enabled: dialogState.fits(codeField.text)
                    opacity: enabled ? 1 : 0.5
                    onClicked: dialog.submit()
                }
            }
        }
    }
}
