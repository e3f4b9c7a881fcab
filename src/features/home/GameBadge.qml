import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// A small coloured marker with a white icon and a tooltip on hover (`_Badge`).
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
        width: 14 + 6
        height: 14 + 6
        radius: 4
        color: badge.badgeColor
        opacity: 0.85
    }

    Image {
        anchors.centerIn: background
        width: 14
        height: 14
        sourceSize.width: 14
        sourceSize.height: 14
        source: badge.iconSource
    }

    HoverHandler { id: hover }

    ToolTip {
        objectName: "badgeTooltip"
        visible: hover.hovered
        text: badge.tooltip
    }
}
