import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora

// One card of the game list (`_GameCard`): the cover (the selected card plays its video cover), a
// shade, the title, the update badge and the selection border. A left click selects the game; a
// right click on an installed game offers to open its folder.
Item {
    id: card
    property string gameTitle
    property string coverImage
    property string coverVideo
    property bool updateAvailable: false
    property bool folderAvailable: false
    property bool isSelected: false
    signal tapped()
    signal openFolderRequested()

    implicitHeight: 130

    Item {
        id: box
        anchors.fill: parent
        anchors.topMargin: 5
        anchors.bottomMargin: 5
        clip: true

        MediaPreview {
            objectName: "cardCover"
            anchors.fill: parent
            imageUrl: card.coverImage
            videoUrl: card.coverVideo
            autoPlay: card.isSelected
            showControls: false
            fit: MediaPreview.Cover
            fallback: Component { Rectangle { color: "#303030" } }
        }

        Rectangle {
            objectName: "cardShade"
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.8) }
                GradientStop { position: 0.7; color: "transparent" }
            }
        }

        Label {
            objectName: "cardTitle"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            text: card.gameTitle
            color: "white"
            font.bold: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        // Only a card whose game waits for an update builds its badge.
        Loader {
            active: card.updateAvailable
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            sourceComponent: GameBadge {
                objectName: "updateBadge"
                iconSource: "qrc:/Pavlora/icons/update.svg"
                badgeColor: "#2196F3"
                tooltip: texts.t.updateAvailable
            }
        }

        Rectangle {
            objectName: "selectionBorder"
            anchors.fill: parent
            visible: card.isSelected
            color: "transparent"
            border.width: 3
            border.color: "#2196F3"
        }
    }

    MouseArea {
        objectName: "cardMouseArea"
        anchors.fill: box
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                card.tapped()
        }
        onReleased: (mouse) => {
            if (mouse.button !== Qt.RightButton || !card.folderAvailable)
                return
            const inWindow = mapToItem(null, mouse.x, mouse.y)
            // The menu is built on its first use: most cards never open it.
            if (!card.menu)
                card.menu = menuComponent.createObject(card)
            card.menu.parent = Overlay.overlay
            card.menu.popup(inWindow.x, inWindow.y)
        }
    }

    property Menu menu: null

    Component {
        id: menuComponent
        Menu {
            objectName: "cardMenu"
            MenuItem {
                objectName: "openFolderEntry"
                height: 48
                text: texts.t.openGameFolder
                onTriggered: card.openFolderRequested()
            }
        }
    }
}
