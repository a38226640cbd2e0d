import QtQuick
import QtQuick.Controls
import Orbisgate
import Orbisgate.Screens

// The login screen: language button, logo, slogan, the sign-in form, the consent line with the
// privacy link, and the client version.
RoutePage {
    id: screen

    readonly property string imageFolder: "qrc:/Orbisgate/assets/images/"

    LoginScreenState {
        id: loginState
        objectName: "loginState"
        formKey: form
        pageKey: screen
    }

    // Coming back to this page after another covered it starts a fresh sign-in, as a new one would.
    property bool covered: false
    StackView.onDeactivated: covered = true
    StackView.onActivated: {
        if (covered) {
            covered = false
            loginState._loadFormInfo()
        }
    }

    // A soft orange glow behind the head of the page.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 220
        gradient: Gradient {
            GradientStop { position: 0; color: "#FFF1E3" }
            GradientStop { position: 1; color: "#FFFFFF" }
        }
    }

    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * column.margin)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: PageScrollBar {}

        Column {
            id: column
            readonly property real margin: 20
            width: Math.min(380, scroller.width - 40)
            x: (scroller.width - width) / 2
            y: Math.max(margin, (scroller.height - implicitHeight) / 2)
            spacing: 0

            Image {
                objectName: "loginLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                height: 30
                width: 150
                fillMode: Image.PreserveAspectFit
                source: screen.imageFolder + "newLogo.png"
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orbisgate"
            }

            Item { width: 1; height: 18 }

            MyLayoutBuilder {
                objectName: "sloganFit"
                width: parent.width
                Text {
                    objectName: "slogan"
                    text: screen.t("面向未来的网络")
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    horizontalAlignment: Text.AlignHCenter
                    color: "#2E2E33"
                    font.pixelSize: 28
                    font.bold: true
                }
            }

            Item { width: 1; height: 6 }

            MyLayoutBuilder {
                objectName: "subSloganFit"
                width: parent.width
                Text {
                    objectName: "subSlogan"
                    text: screen.t("总部分支 敏捷互联")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    horizontalAlignment: Text.AlignHCenter
                    color: "#8A8F98"
                    font.pixelSize: 15
                    font.letterSpacing: 1
                }
            }

            Item { width: 1; height: 24 }

            // The form: validate() applies every input's rule at once and shows each message.
            Column {
                id: form
                objectName: "loginForm"
                width: parent.width
                spacing: 12

                function validate() {
                    const user = usernameInput.validate()
                    const password = passwordInput.validate()
                    const tenant = tenantCodeInput.validate()
                    return user && password && tenant
                }

                LoginInput {
                    id: usernameInput
                    objectName: "usernameInput"
                    width: parent.width
                    maximumLength: InputLimits.username
                    onSubmitted: loginState.submit()
                    t: screen.t
                    labelText: screen.t("用户名")
                    hintText: screen.t("请输入用户名")
                    controller: loginState.usernameController
                    obscureText: false
                    validator: (text) => loginState.requiredRule(text, "请输入用户名")
                    onChanged: (text) => loginState.setUsername(text)
                }

                LoginInput {
                    id: passwordInput
                    objectName: "passwordInput"
                    width: parent.width
                    maximumLength: InputLimits.password
                    onSubmitted: loginState.submit()
                    t: screen.t
                    labelText: screen.t("密码")
                    hintText: screen.t("请输入密码")
                    controller: loginState.passwordController
                    obscureText: !loginState.showPassword
                    validator: (text) => loginState.requiredRule(text, "请输入密码")
                    onChanged: (text) => loginState.setPassword(text)
                    suffIconData: screen.imageFolder + (loginState.showPassword ? "login_eye_open.png" : "login_eye_closed.png")
                    suffAccessibleName: screen.t(loginState.showPassword ? "隐藏密码" : "显示密码")
                    onSuffPressed: loginState.togglePassword()
                }

                LoginInput {
                    id: tenantCodeInput
                    objectName: "tenantCodeInput"
                    width: parent.width
                    maximumLength: InputLimits.tenantCode
                    onSubmitted: loginState.submit()
                    t: screen.t
                    labelText: screen.t("企业码")
                    hintText: screen.t("请输入企业码")
                    controller: loginState.tenantCodeController
                    obscureText: false
                    validator: (text) => loginState.requiredRule(text, "请输入企业码")
                    onChanged: (text) => loginState.setTenantCode(text)
                }

                Item {
                    width: parent.width
                    height: 40

                    Text {
                        anchors.left: parent.left
                        anchors.right: rememberSwitch.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.t("记住密码")
                        color: "#5C616B"
                        font.pixelSize: 14
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 9
                    }

                    Switch {
                        id: rememberSwitch
                        objectName: "rememberSwitch"
                        anchors.right: parent.right
                        anchors.rightMargin: -6
                        anchors.verticalCenter: parent.verticalCenter
                        checked: loginState.isRemember
                        onToggled: loginState.isRemember = checked
                        Accessible.name: screen.t("记住密码")
                        Accessible.onToggleAction: loginState.isRemember = !loginState.isRemember
                        Accessible.onPressAction: loginState.isRemember = !loginState.isRemember

                        indicator: Rectangle {
                            implicitWidth: 44
                            implicitHeight: 24
                            x: rememberSwitch.leftPadding
                            y: (rememberSwitch.height - height) / 2
                            radius: height / 2
                            color: rememberSwitch.checked ? AppTheme.primary : "#D5D9DF"
                            border.color: rememberSwitch.visualFocus ? "#333333" : "transparent"
                            Behavior on color { ColorAnimation { duration: 120 } }

                            Rectangle {
                                width: 20
                                height: 20
                                radius: 10
                                y: 2
                                x: rememberSwitch.checked ? parent.width - width - 2 : 2
                                color: "white"
                                Behavior on x { NumberAnimation { duration: 120 } }
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 14 }

            ProgressButton {
                objectName: "loginButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(380, parent.width)
                height: 50
                text: screen.t("登录")
                controller: loginState.buttonController
                t: screen.t
                onClicked: loginState.submit()
            }

            Item { width: 1; height: 20 }

            MyLayoutBuilder {
                width: parent.width
                Text {
                    objectName: "consentLine"
                    text: screen.t("登录即代表同意")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    horizontalAlignment: Text.AlignHCenter
                    color: "#8A8F98"
                    font.pixelSize: 12
                }
            }

            MyLayoutBuilder {
                width: parent.width
                AbstractButton {
                    id: privacyLink
                    objectName: "privacyLink"
                    text: "《" + screen.t("隐私政策与权限详情说明") + "》"
                    implicitWidth: privacyText.implicitWidth
                    implicitHeight: privacyText.implicitHeight + 12
                    hoverEnabled: true
                    Accessible.role: Accessible.Link
                    Accessible.name: text
                    Accessible.onPressAction: loginState.openPrivacyPage()
                    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) privacyLink.clicked() }
                    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) privacyLink.clicked() }
                    onClicked: loginState.openPrivacyPage()
                    contentItem: Text {
                        id: privacyText
                        text: privacyLink.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: privacyLink.down ? Qt.darker(AppTheme.primary, 1.2) : AppTheme.primary
                        font.pixelSize: 12
                        font.underline: privacyLink.hovered || privacyLink.visualFocus
                    }
                }
            }

            Text {
                objectName: "versionText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: loginState.appVersion
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: screen.t("版本号") + " " + text
                color: "#B0B5BD"
                font.pixelSize: 11
            }
        }
    }

    Button {
        id: languageButton
        objectName: "languageButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        text: screen.language ? screen.language.lang.toUpperCase() : ""
        flat: true
        implicitWidth: 48
        implicitHeight: 30
        // The button shows the language in force by its code; a screen reader says which it is,
        // and the code shown stays in the name for those who speak to the controls they see.
        Accessible.name: screen.t("语言") + ": " + (screen.language && screen.language.lang === "zh" ? "中文" : "English")
                         + " (" + text + ")"
        Accessible.onPressAction: screen.language.switchLocaleFromView()
        Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) languageButton.clicked() }
        Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) languageButton.clicked() }
        onClicked: screen.language.switchLocaleFromView()
        contentItem: Text {
            text: languageButton.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: AppTheme.primary
            font.pixelSize: 13
            font.bold: true
        }
        background: Rectangle {
            radius: height / 2
            color: languageButton.down ? "#FFE6CF" : "white"
            border.color: languageButton.visualFocus ? "#333333" : "#FAC79A"
        }
    }
}
