import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// A game card's status line: a small box in the state's colour with a white icon and a short text
// ("Installed", "Downloading... 42%", "Running").
Rectangle {
    id: line
    property url iconSource
    property color markerColor: Theme.installedMarker
    property string text

    implicitWidth: content.implicitWidth + 10
    implicitHeight: content.implicitHeight + 6
    radius: 4
    color: Qt.rgba(markerColor.r, markerColor.g, markerColor.b, Theme.markerOpacity)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            sourceSize.width: 14
            sourceSize.height: 14
            source: line.iconSource
            Accessible.ignored: true
        }
        Label {
            objectName: "statusLineText"
            anchors.verticalCenter: parent.verticalCenter
            text: line.text
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 12
            font.bold: true
        }
    }
}
