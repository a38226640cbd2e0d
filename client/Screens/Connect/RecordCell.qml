import QtQuick
import Orbisgate

// One cell of an account-record row: a light grey box with its text centred and fitted. The text
// comes from the backend: shown as it is, never read as markup (FittedText).
Rectangle {
    id: cell

    required property string text
    required property real fontSize

    height: 30
    color: "#f1f2f4"
    Accessible.role: Accessible.Cell
    Accessible.name: cell.text
    radius: 2

    FittedText {
        objectName: "recordCellText"
        anchors.fill: parent
        anchors.margins: 2
        text: cell.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        pixelSize: cell.fontSize
        // A narrow window has room for a second line in the cell: a date before its time, or a
        // two-word outcome, wraps there rather than being cut.
        lines: 2
        lineHeight: 0.9
        color: "#444a55"
    }
}
