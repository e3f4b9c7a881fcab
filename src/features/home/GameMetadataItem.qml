import QtQuick
import QtQuick.Controls
import Pavlora.Ui

// One row of the metadata column (`_MetadataItem`): a bold grey label above a white value.
Column {
    property string label
    property string value

    spacing: 2

    Label {
        objectName: "metadataLabel"
        text: parent.label
        color: Theme.metadataLabel
        font.bold: true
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
