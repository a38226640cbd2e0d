import QtQuick
import QtQuick.Controls

// One line of text fitted to the width it is given: it shrinks to fit, but never below a size that
// can still be read; a text too wide even there wraps (at its spaces where it has them) onto as
// many lines as `lines` allows (one unless given), and what does not fit there ends in an
// ellipsis. The whole text stays the accessible name and shows as a tooltip under the pointer.
// Shown as written, never read as markup.
Text {
    id: line

    // The size the text is drawn at while it fits.
    property real pixelSize: 12
    readonly property real readableFloor: 10
    property int lines: 1

    textFormat: Text.PlainText
    wrapMode: lines > 1 ? Text.WrapAtWordBoundaryOrAnywhere : Text.NoWrap
    maximumLineCount: lines
    elide: Text.ElideRight
    fontSizeMode: Text.HorizontalFit
    font.pixelSize: Math.max(pixelSize, readableFloor)
    minimumPixelSize: readableFloor
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    HoverHandler { id: pointer }
    // A tooltip of its own rather than the shared attached one, whose text the style reads as
    // markup: a name from the backend with tags in it would be drawn as markup, images fetched.
    Loader {
        active: line.truncated && pointer.hovered
        sourceComponent: ToolTip {
            id: tip
            parent: line
            visible: true
            delay: 400
            text: line.text
            contentItem: Text {
                text: tip.text
                textFormat: Text.PlainText
                font: tip.font
                wrapMode: Text.Wrap
                color: tip.palette.toolTipText
            }
        }
    }
}
