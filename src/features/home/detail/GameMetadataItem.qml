import QtQuick
import QtQuick.Controls
import Pavlora.Ui

// One row of the metadata column: a bold grey label above a white value.
Column {
    property string label
    property string value

    spacing: 2

    // A label wider than the column wraps between words (two lines at most, then an ellipsis,
    // with the whole label on hover): never cut in the middle of a word.
    Label {
        objectName: "metadataLabel"
        width: parent.width
        text: parent.label
        color: Theme.metadataLabel
        font.bold: true
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        ToolTip.visible: truncated && labelHover.hovered
        ToolTip.text: parent.label
        HoverHandler { id: labelHover }
    }

    Label {
        objectName: "metadataValue"
        width: parent.width
        text: parent.value
        textFormat: Text.PlainText
        color: Theme.text
        wrapMode: Text.Wrap
    }
}
