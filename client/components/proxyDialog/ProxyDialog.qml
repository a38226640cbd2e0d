import QtQuick
import QtQuick.Controls
import Orbisgate

// The proxy sign-in dialog: open while a proxy on the way to the server waits for a user name and
// password. It names the proxy (kind, host and port), says when the proxy refused the pair given
// before, takes the pair (the password hidden unless shown) and whether to remember it, and sends
// it with OK or Enter; a pair the host would not take is not sent and the dialog says why. Cancel
// or Escape takes the tunnel down. The typed pair is cleared whenever the dialog opens or closes.
// It fits any window: the part above the buttons scrolls when the window leaves too little room.
Popup {
    id: dialog

    // The language of the screens beneath, so that a switch re-renders the dialog's texts too.
    property LanguageModel language
    readonly property var t: language ? language.t : function (text) { return "" }
    readonly property int margin: 12

    objectName: "proxyDialog"
    parent: Overlay.overlay
    modal: true
    dim: true
    focus: true
    // Escape goes through cancel() (below): a close that bypassed it would leave the tunnel waiting
    // for a pair nobody is asked for.
    closePolicy: Popup.NoAutoClose
    visible: dialogState.open
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(margin, Math.round((parent.height - height) / 2)) : 0
    width: parent ? Math.min(320, parent.width - 2 * margin) : 320
    readonly property real roomForBody: (parent ? parent.height : 600) - 2 * margin - topPadding - bottomPadding
    padding: 20

    ProxyDialogState {
        id: dialogState
    }

    readonly property string problem: dialogState.problem(usernameField.text, passwordField.text)

    function submit() {
        if (dialogState.answer(usernameField.text, passwordField.text, rememberBox.checked))
            clearFields()
    }
    function cancel() {
        clearFields()
        dialogState.cancel()
    }
    function clearFields() {
        usernameField.clear()
        passwordField.clear()
        passwordField.revealed = false
    }

    onAboutToShow: {
        clearFields()
        // A question after a refusal is the same sign-in again: the user's choice stands.
        if (!dialogState.retry)
            rememberBox.checked = false
        dialogState.showWindow(usernameField.Window.window)
    }
    onOpened: usernameField.forceActiveFocus()
    onClosed: clearFields()

    Overlay.modal: Rectangle {
        objectName: "proxyDialogBarrier"
        color: "#80000000"
    }

    background: Rectangle {
        radius: 12
        color: "white"
    }

    contentItem: FocusScope {
        objectName: "proxyDialogCenter"
        implicitHeight: bodyBox.height + dialog.margin + buttons.height
        Accessible.role: Accessible.Dialog
        Accessible.name: title.text
        // Escape from whichever control has the keyboard.
        Keys.onEscapePressed: dialog.cancel()

        Flickable {
            id: bodyBox
            objectName: "proxyDialogBody"
            width: parent.width
            height: Math.max(40, Math.min(body.implicitHeight, dialog.roomForBody - dialog.margin - buttons.height))
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            ScrollBar.vertical: ScrollBar {
                id: bodyBar
                policy: body.implicitHeight > bodyBox.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            Column {
                id: body
                width: parent.width - (bodyBar.policy === ScrollBar.AlwaysOn ? bodyBar.width + 2 : 0)
                spacing: 12

                Text {
                    id: title
                    objectName: "proxyDialogTitle"
                    width: parent.width
                    text: dialog.t("代理服务器需要登录")
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    horizontalAlignment: Text.AlignHCenter
                    color: "#222222"
                    font.pixelSize: 16
                    font.bold: true
                    wrapMode: Text.Wrap
                }

                Text {
                    id: whoAsks
                    objectName: "proxyDialogProxy"
                    width: parent.width
                    // The host is the profile's, never markup.
                    textFormat: Text.PlainText
                    text: dialog.t("%1 代理 %2 需要用户名和密码").arg(dialogState.kind).arg(dialogState.address)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: "#333333"
                    font.pixelSize: 14
                }

                Text {
                    id: refused
                    objectName: "proxyDialogRefused"
                    width: parent.width
                    visible: dialogState.retry
                    text: dialog.t("代理服务器拒绝了用户名或密码")
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    wrapMode: Text.Wrap
                    color: "#E5484D"
                    font.pixelSize: 14
                }

                DialogField {
                    id: usernameField
                    objectName: "proxyDialogUsername"
                    width: parent.width
                    focus: true
                    placeholderText: dialog.t("请输入用户名")
                    Accessible.description: whoAsks.text
                    KeyNavigation.tab: passwordField
                    onSubmitted: dialog.submit()
                }

                DialogField {
                    id: passwordField
                    objectName: "proxyDialogPassword"
                    width: parent.width
                    secret: true
                    eyeObjectName: "proxyDialogEye"
                    showName: dialog.t("显示密码")
                    hideName: dialog.t("隐藏密码")
                    placeholderText: dialog.t("请输入密码")
                    Accessible.description: whoAsks.text
                    onSubmitted: dialog.submit()
                }

                Text {
                    id: problemText
                    objectName: "proxyDialogProblem"
                    width: parent.width
                    visible: text !== ""
                    text: dialog.problem === "" ? "" : dialog.t(dialog.problem)
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                    wrapMode: Text.Wrap
                    color: "#E5484D"
                    font.pixelSize: 13
                }

                CheckBox {
                    id: rememberBox
                    objectName: "proxyDialogRemember"
                    width: parent.width
                    leftPadding: 0
                    text: dialog.t("记住用户名和密码")
                    font.pixelSize: 14
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: checked
                    Accessible.onToggleAction: rememberBox.toggle()
                    Accessible.onPressAction: rememberBox.toggle()
                    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) rememberBox.toggle() }
                    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) rememberBox.toggle() }
                    // The label wraps rather than being cut in a narrow window.
                    contentItem: Text {
                        objectName: "proxyDialogRememberLabel"
                        leftPadding: rememberBox.indicator.width + rememberBox.spacing
                        text: rememberBox.text
                        font: rememberBox.font
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignVCenter
                        color: "#333333"
                    }
                }
            }
        }

        Row {
            id: buttons
            anchors.bottom: parent.bottom
            spacing: 12
            readonly property real buttonWidth: (parent.width - spacing) / 2

            ProgressButton {
                id: cancelButton
                objectName: "proxyDialogCancel"
                width: buttons.buttonWidth
                implicitHeight: 40
                text: dialog.t("取消")
                t: dialog.t
                fill: "#A9AEB6"
                onClicked: dialog.cancel()
            }
            ProgressButton {
                id: okButton
                objectName: "proxyDialogOk"
                width: buttons.buttonWidth
                implicitHeight: 40
                text: dialog.t("确定")
                t: dialog.t
                enabled: dialogState.fits(usernameField.text, passwordField.text)
                opacity: enabled ? 1 : 0.5
                onClicked: dialog.submit()
            }
        }
    }
}
