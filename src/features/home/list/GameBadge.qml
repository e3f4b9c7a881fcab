import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// A small coloured marker: a white icon and, like the cards' other status lines, its
// text beside it, so that the update marker reads without hovering; the tooltip says it again.
Item {
    id: badge
    property url iconSource
    property color badgeColor: Theme.updateMarker
    property string tooltip

    implicitWidth: background.width + 4
    implicitHeight: background.height

    Accessible.role: Accessible.StaticText
    Accessible.name: badge.tooltip

    Rectangle {
        id: background
        width: content.implicitWidth + 6
        height: content.implicitHeight + 6
        radius: 4
        color: badge.badgeColor
        opacity: Theme.markerOpacity
    }

    Row {
        id: content
        anchors.centerIn: background
        spacing: 4
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            sourceSize.width: 14
            sourceSize.height: 14
            source: badge.iconSource
            Accessible.ignored: true
        }
        Label {
            objectName: "badgeText"
            anchors.verticalCenter: parent.verticalCenter
            rightPadding: 2
            text: badge.tooltip
            color: Theme.text
            font.pixelSize: 12
            font.bold: true
            Accessible.ignored: true
        }
    }

    HoverHandler { id: hover }

    ToolTip {
        objectName: "badgeTooltip"
        visible: hover.hovered
        text: badge.tooltip
    }
}
