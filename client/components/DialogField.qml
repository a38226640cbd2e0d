import QtQuick
import QtQuick.Controls
import Orbisgate

// A one-line field of a dialog, underlined, whose accessible name is its placeholder. A secret one
// is hidden as typed, with a button that shows or hides it as the login form's password has.
TextField {
    id: field

    property bool secret: false
    property bool revealed: false
    // The eye's accessible names, in the dialog's language.
    property string showName
    property string hideName
    property string eyeObjectName
    signal submitted()

    implicitHeight: 40
    leftPadding: 0
    rightPadding: secret ? eye.width + 4 : 0
    font.pixelSize: 16
    color: "#2E2E33"
    selectionColor: AppTheme.primary
    placeholderTextColor: "#A9AEB6"
    echoMode: secret && !revealed ? TextInput.Password : TextInput.Normal
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    maximumLength: 255
    Accessible.name: placeholderText
    // A key held down submits once.
    Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) field.submitted() }
    Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) field.submitted() }

    background: Item {
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: field.activeFocus ? AppTheme.primary : "#D5D9DF"
        }
    }

    AbstractButton {
        id: eye
        objectName: field.eyeObjectName
        visible: field.secret
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: field.revealed ? field.hideName : field.showName
        Accessible.onPressAction: field.revealed = !field.revealed
        Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) field.revealed = !field.revealed }
        Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) field.revealed = !field.revealed }
        onClicked: field.revealed = !field.revealed
        contentItem: Item {
            Image {
                anchors.centerIn: parent
                width: 18
                height: 18
                source: "qrc:/Orbisgate/assets/images/" + (field.revealed ? "login_eye_open.png" : "login_eye_closed.png")
                sourceSize: Qt.size(18, 18)
                opacity: eye.hovered || eye.visualFocus ? 1 : 0.8
            }
        }
        background: Rectangle {
            radius: width / 2
            color: eye.down ? "#EEF0F3" : "transparent"
            border.color: eye.visualFocus ? AppTheme.primary : "transparent"
        }
    }
}
