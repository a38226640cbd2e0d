import QtQuick
import QtQuick.Controls
import Orbisgate

// One labelled single-line input of the login form. Its text lives in the given controller; after
// every change by the user it emits changed(text). validate() applies the rule and shows its
// message under the input until the next validation. With suffIconData it ends in a small icon
// button. Return or Enter in the input emits submitted(); the form decides what that does. The
// input takes at most maximumLength characters, typed or pasted.
Column {
    id: input

    required property string labelText
    required property string hintText
    required property QtObject controller
    required property bool obscureText
    required property var validator       // text -> message key, "" when valid
    property string suffIconData: ""      // icon of the trailing button, none when empty
    property string suffAccessibleName: ""
    property int maximumLength: 32767      // the toolkit's own default: no limit of ours
    property var t: function (text) { return text }
    readonly property alias field: field

    property string errorKey: ""

    signal changed(string text)
    signal suffPressed()
    signal submitted()

    function validate() {
        errorKey = validator(field.text)
        return errorKey === ""
    }

    spacing: 2

    Text {
        width: parent.width
        text: input.labelText
        color: "#5C616B"
        font.pixelSize: 13
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9
    }

    TextField {
        id: field
        objectName: input.objectName + "Field"
        width: parent.width
        implicitHeight: 40
        leftPadding: 0
        rightPadding: suffix.visible ? suffix.width + 4 : 0
        font.pixelSize: 16
        color: "#2E2E33"
        selectionColor: AppTheme.primary
        placeholderText: input.hintText
        placeholderTextColor: "#A9AEB6"
        echoMode: input.obscureText ? TextInput.Password : TextInput.Normal
        maximumLength: input.maximumLength
        text: input.controller ? input.controller.text : ""
        onTextChanged: {
            if (input.controller && input.controller.text !== text) {
                input.controller.text = text
                input.changed(text)
            }
        }
        // A key held down submits once.
        Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) input.submitted() }
        Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) input.submitted() }
        Accessible.name: input.labelText
        Accessible.description: input.errorKey !== "" ? input.t(input.errorKey) : input.hintText

        // The same thin line whether the input is idle, focused or in error.
        background: Item {
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: "#D5D9DF"
            }
        }

        AbstractButton {
            id: suffix
            objectName: input.objectName + "Suffix"
            visible: input.suffIconData !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: input.suffAccessibleName
            Accessible.onPressAction: input.suffPressed()
            Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) input.suffPressed() }
            Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) input.suffPressed() }
            onClicked: input.suffPressed()
            contentItem: Item {
                Image {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    source: input.suffIconData
                    sourceSize: Qt.size(18, 18)
                    opacity: suffix.hovered || suffix.visualFocus ? 1 : 0.8
                }
            }
            background: Rectangle {
                radius: width / 2
                color: suffix.down ? "#EEF0F3" : "transparent"
                border.color: suffix.visualFocus ? AppTheme.primary : "transparent"
            }
        }
    }

    Text {
        objectName: input.objectName + "Error"
        width: parent.width
        visible: input.errorKey !== ""
        text: input.errorKey !== "" ? input.t(input.errorKey) : ""
        // Announced as it shows: the field's own name, then what is wrong with it.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text === "" ? "" : input.labelText + ": " + text
        color: "#E5484D"
        font.pixelSize: 12
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 9
    }
}
