import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui
import Pavlora.Home

// One card of the game list: the cover (the selected card plays its video cover), a
// shade, the title, the update badge or the status line (installed, downloading or extracting with
// its percentage, running), the selection border and the keyboard's focus frame. A left click
// selects the game; a right click on an installed game offers to open its folder. Screen readers
// meet it as a list item named by the title, with the status as its description.
Item {
    id: card
    property string gameTitle
    property string coverImage
    property string coverVideo
    property bool updateAvailable: false
    property bool folderAvailable: false
    property bool isSelected: false
    // A GameListModel.CardStatus, and the fraction done while a task runs.
    property int cardStatus: GameListModel.NoStatus
    property real taskProgress: 0
    property int taskQueuePlace: 0
    property bool keyboardFocus: false
    signal tapped()
    signal openFolderRequested()

    readonly property string statusText: {
        switch (card.cardStatus) {
        case GameListModel.Installed: return AppScope.texts.installed
        case GameListModel.UpdateAvailable: return AppScope.texts.updateAvailable
        case GameListModel.Downloading: return AppScope.texts.stageProgress(AppScope.texts.downloading, card.taskProgress)
        case GameListModel.Extracting: return AppScope.texts.stageProgress(AppScope.texts.extracting, card.taskProgress)
        case GameListModel.Verifying: return AppScope.texts.stageProgress(AppScope.texts.verifying, card.taskProgress)
        case GameListModel.Repairing: return AppScope.texts.stageProgress(AppScope.texts.repairing, card.taskProgress)
        case GameListModel.Paused: return AppScope.texts.stageProgress(AppScope.texts.paused, card.taskProgress)
        case GameListModel.Queued: return AppScope.texts.queuedAt(card.taskQueuePlace)
        case GameListModel.Running: return AppScope.texts.running
        default: return ""
        }
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: card.gameTitle
    Accessible.description: card.statusText
    Accessible.selectable: true
    Accessible.selected: card.isSelected
    Accessible.onPressAction: card.tapped()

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
            fallback: Component { Rectangle { color: Theme.cardFallback } }
        }

        Rectangle {
            objectName: "cardShade"
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.cardShade }
                GradientStop { position: 0.7; color: Theme.transparent }
            }
        }

        Label {
            objectName: "cardTitle"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            text: card.gameTitle
            textFormat: Text.PlainText
            color: Theme.text
            font.bold: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        // Only a card whose game waits for an update builds its badge; the other states show a
        // small status line in the same place.
        Loader {
            active: card.updateAvailable && card.cardStatus === GameListModel.UpdateAvailable
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            sourceComponent: GameBadge {
                objectName: "updateBadge"
                iconSource: "qrc:/Pavlora/Ui/icons/update.svg"
                badgeColor: Theme.updateMarker
                tooltip: AppScope.texts.updateAvailable
            }
        }

        Loader {
            active: card.cardStatus !== GameListModel.NoStatus
                    && card.cardStatus !== GameListModel.UpdateAvailable
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            sourceComponent: GameStatusLine {
                objectName: "cardStatusLine"
                text: card.statusText
                iconSource: {
                    switch (card.cardStatus) {
                    case GameListModel.Installed: return "qrc:/Pavlora/Ui/icons/check.svg"
                    case GameListModel.Running: return "qrc:/Pavlora/Ui/icons/play.svg"
                    default: return "qrc:/Pavlora/Ui/icons/download.svg"
                    }
                }
                markerColor: {
                    switch (card.cardStatus) {
                    case GameListModel.Installed: return Theme.installedMarker
                    case GameListModel.Running: return Theme.runningMarker
                    default: return Theme.downloadingMarker
                    }
                }
            }
        }

        Rectangle {
            objectName: "selectionBorder"
            anchors.fill: parent
            visible: card.isSelected
            color: Theme.transparent
            border.width: 3
            border.color: Theme.accent
        }

        // The keyboard's place in the list, inside the selection border.
        Rectangle {
            objectName: "focusFrame"
            anchors.fill: parent
            anchors.margins: card.isSelected ? 3 : 0
            visible: card.keyboardFocus
            color: Theme.transparent
            border.width: Theme.focusFrameWidth
            border.color: Theme.focusFrame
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
                text: AppScope.texts.openGameFolder
                onTriggered: card.openFolderRequested()
            }
        }
    }
}
