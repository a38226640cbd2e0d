import QtQuick

// Fits one line of content to the width on offer: the content is laid out at least as wide as the
// space (never narrower) and then scaled as a whole, aspect kept and centred, so that it fits.
// A line wider than its space shrinks instead of wrapping or overflowing.
Item {
    id: builder

    default property Item content
    readonly property real contentWidth: content ? Math.max(width, content.implicitWidth) : 0
    readonly property real contentHeight: content ? (content.implicitHeight > 0 ? content.implicitHeight : height) : 0
    readonly property real fitScale: (contentWidth > 0 && contentHeight > 0)
                                     ? Math.min(width / contentWidth, height > 0 ? height / contentHeight : 1) : 1

    implicitHeight: content ? content.implicitHeight : 0
    clip: false

    onContentChanged: {
        if (content)
            content.parent = builder
    }

    Binding { target: builder.content; property: "width"; value: builder.contentWidth; when: builder.content !== null }
    Binding { target: builder.content; property: "height"; value: builder.contentHeight; when: builder.content !== null }
    Binding { target: builder.content; property: "x"; value: (builder.width - builder.contentWidth) / 2; when: builder.content !== null }
    Binding { target: builder.content; property: "y"; value: (builder.height - builder.contentHeight) / 2; when: builder.content !== null }
    Binding { target: builder.content; property: "scale"; value: builder.fitScale; when: builder.content !== null }
    Binding { target: builder.content; property: "transformOrigin"; value: Item.Center; when: builder.content !== null }
}
