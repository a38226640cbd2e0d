import QtQuick
import QtQuick.Controls

// One line of text fitted to the width it is given: it shrinks to fit, but never below a size that
// can still be read; a text too wide even there ends in an ellipsis. The whole text stays the
// accessible name and shows as a tooltip under the pointer. Shown as written, never read as markup.
Text {
    id: line

    // The size the text is drawn at while it fits.
    property real pixelSize: 12
    readonly property real readableFloor: 10

    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    maximumLineCount: 1
    elide: Text.ElideRight
    fontSizeMode: Text.HorizontalFit
    font.pixelSize: Math.max(pixelSize, readableFloor)
    minimumPixelSize: readableFloor
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    HoverHandler { id: pointer }
    ToolTip.visible: line.truncated && pointer.hovered
    ToolTip.text: line.text
    ToolTip.delay: 400
}
