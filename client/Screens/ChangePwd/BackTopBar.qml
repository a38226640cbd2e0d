import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Orbisgate

// The top bar of a pushed page: no title, no shadow, only the back arrow. The page pops itself
// when the arrow is pressed.
Rectangle {
    id: bar

    signal backPressed()

    property LanguageModel language
    // The name of the back control, in the language in force.
    readonly property string backLabel: language ? language.t("返回") : ""

    implicitHeight: 56
    color: AppTheme.background

    AbstractButton {
        id: back
        objectName: "backButton"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        focusPolicy: Qt.TabFocus

        Accessible.role: Accessible.Button
        Accessible.name: bar.backLabel
        Accessible.onPressAction: back.clicked()
        Keys.onReturnPressed: (event) => { if (!event.isAutoRepeat) back.clicked() }
        Keys.onEnterPressed: (event) => { if (!event.isAutoRepeat) back.clicked() }
        onClicked: bar.backPressed()

        background: Rectangle {
            radius: width / 2
            color: back.down ? "#1f000000" : (back.hovered ? "#0f000000" : "transparent")
            border.color: back.visualFocus ? "#333333" : "transparent"
        }
        contentItem: Item {
            Shape {
                anchors.centerIn: parent
                width: 16
                height: 16
                ShapePath {
                    strokeColor: "#333333"
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin
                    startX: 16; startY: 8
                    PathLine { x: 1; y: 8 }
                    PathMove { x: 8; y: 1 }
                    PathLine { x: 1; y: 8 }
                    PathLine { x: 8; y: 15 }
                }
            }
        }
    }
}
