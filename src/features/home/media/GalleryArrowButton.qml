import QtQuick
import QtQuick.Controls
import Pavlora.Ui

// A round arrow or close button of the gallery and the viewer: an icon on black at 54 %. It fades
// with `shown` and still takes presses while invisible.
AbstractButton {
    id: button
    property string iconSource
    property int iconSize: 36
    property bool shown: true

    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 200 } }
    implicitWidth: iconSize + 2 * padding
    implicitHeight: iconSize + 2 * padding
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: width / 2
        color: Theme.controlScrim
    }
    contentItem: Image {
        source: button.iconSource
        sourceSize: Qt.size(button.iconSize, button.iconSize)
        fillMode: Image.PreserveAspectFit
    }
}
