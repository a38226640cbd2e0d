import QtQuick
import QtQuick.Controls
import Orbisgate
import Orbisgate.Screens

// The change-password screen: the old password, the new one twice, and the submit button. The
// form is validated only when the button is pressed.
RoutePage {
    id: screen

    ChangePwdScreenState { id: pwdState }

    // Escape goes back as the back arrow does; the page takes the keyboard focus when it shows, so
    // that Escape reaches it before anything inside was clicked.
    Keys.onEscapePressed: screen.StackView.view.popRoute()
    StackView.onActivated: screen.forceActiveFocus()

    function submitForm() {
        // Release the keyboard focus of whichever input holds it.
        screen.forceActiveFocus()
        // Every input is validated, so that each failing one shows its message.
        const results = [oldInput.validate(), newInput.validate(), repeatInput.validate()]
        if (results.every((passed) => passed))
            pwdState.submit()
    }

    header: BackTopBar {
        language: screen.language
        onBackPressed: screen.StackView.view.popRoute()
    }

    Flickable {
        id: scroller
        objectName: "changePwdScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: PageScrollBar {}

        Column {
            id: content
            x: 16
            y: 8
            width: scroller.width - 32
            spacing: 16

            // The header band with the title.
            Item {
                width: parent.width
                height: 56
                Rectangle {
                    id: accent
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    width: 4
                    height: 26
                    radius: 2
                    color: AppTheme.primary
                }
                Text {
                    objectName: "changePwdTitle"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    anchors.left: accent.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: t("修改密码")
                    color: "#222222"
                    font.pixelSize: 24
                    font.bold: true
                    elide: Text.ElideRight
                }
            }

            // The card holding the form.
            Rectangle {
                width: parent.width
                height: form.height + 48
                radius: 12
                color: "white"
                border.color: "#ececec"

                Column {
                    id: form
                    x: 20
                    y: 24
                    width: parent.width - 40
                    spacing: 18

                    LoginInput {
                        id: oldInput
                        objectName: "oldPassword"
                        width: parent.width
                        maximumLength: InputLimits.password
                        onSubmitted: screen.submitForm()
                        labelText: t("原密码")
                        hintText: t("请输入密码")
                        controller: pwdState.oldPasswordController
                        obscureText: true
                        validator: (text) => pwdState.oldPasswordRule(text)
                        t: screen.t
                        onChanged: (text) => pwdState.oldPassword = text
                    }
                    LoginInput {
                        id: newInput
                        objectName: "newPassword"
                        width: parent.width
                        maximumLength: InputLimits.password
                        onSubmitted: screen.submitForm()
                        labelText: t("新密码")
                        hintText: t("请输入密码")
                        controller: pwdState.newPasswordController
                        obscureText: true
                        validator: (text) => pwdState.newPasswordRule(text)
                        t: screen.t
                        onChanged: (text) => pwdState.newPassword = text
                    }
                    LoginInput {
                        id: repeatInput
                        objectName: "repeatPassword"
                        width: parent.width
                        maximumLength: InputLimits.password
                        onSubmitted: screen.submitForm()
                        labelText: t("重复密码")
                        hintText: t("请输入密码")
                        controller: pwdState.repeatPasswordController
                        obscureText: true
                        validator: (text) => pwdState.repeatPasswordRule(text)
                        t: screen.t
                    }
                    Item { width: 1; height: 4 }
                    ProgressButton {
                        objectName: "changePwdButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(380, parent.width)
                        height: 40
                        implicitHeight: 40
                        text: t("修改")
                        controller: pwdState.buttonController
                        t: screen.t
                        onClicked: screen.submitForm()
                    }
                }
            }
        }
    }
}
