import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pavlora.Ui

// One section of the settings page: its heading, and its rows one below the other. A new setting
// is a new section (or a row of one) in SettingsScreen.qml.
ColumnLayout {
    property alias title: heading.text
    property alias headingObjectName: heading.objectName
    default property alias rows: body.data

    Layout.fillWidth: true
    spacing: Theme.settingsRowSpacing

    Label {
        id: heading
        font.pixelSize: Theme.settingsHeadingSize
        font.bold: true
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    ColumnLayout {
        id: body
        Layout.fillWidth: true
        spacing: Theme.settingsRowSpacing
    }
}
