import QtQuick
import QtQuick.Shapes

// An envelope drawn as an outline: the body with the flap's V inside.
Shape {
    id: icon

    property color color: "white"
    property real lineWidth: 2
    readonly property real inset: lineWidth / 2

    implicitWidth: 24
    implicitHeight: 18
    antialiasing: true
    layer.enabled: true
    layer.samples: 4

    ShapePath {
        strokeColor: icon.color
        strokeWidth: icon.lineWidth
        fillColor: "transparent"
        joinStyle: ShapePath.RoundJoin
        startX: icon.inset; startY: icon.inset
        PathLine { x: icon.width - icon.inset; y: icon.inset }
        PathLine { x: icon.width - icon.inset; y: icon.height - icon.inset }
        PathLine { x: icon.inset; y: icon.height - icon.inset }
        PathLine { x: icon.inset; y: icon.inset }
    }
    ShapePath {
        strokeColor: icon.color
        strokeWidth: icon.lineWidth
        fillColor: "transparent"
        joinStyle: ShapePath.RoundJoin
        capStyle: ShapePath.RoundCap
        startX: icon.inset * 3; startY: icon.inset * 3
        PathLine { x: icon.width / 2; y: icon.height * 0.58 }
        PathLine { x: icon.width - icon.inset * 3; y: icon.inset * 3 }
    }
}
