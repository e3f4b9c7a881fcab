import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui
import Pavlora.Home

// "Continue playing": the covers of the games played last, most recent first. A click, or Enter
// or Space on the current cover (Left and Right move along), selects the game as its card would.
Column {
    id: row
    objectName: "recentGamesRow"
    required property GameListState list
    spacing: 6

    Label {
        objectName: "continuePlayingTitle"
        text: AppScope.texts.continuePlaying
        color: Theme.secondaryText
        font.pixelSize: 12
        font.bold: true
    }

    ListView {
        id: tiles
        objectName: "recentGames"
        width: parent.width
        height: Theme.recentTileHeight
        orientation: ListView.Horizontal
        spacing: 8
        interactive: false
        model: row.list.recentModel
        activeFocusOnTab: true
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        Accessible.role: Accessible.List
        Accessible.name: AppScope.texts.continuePlaying
        onActiveFocusChanged: if (activeFocus && (currentIndex < 0 || currentIndex >= count)) currentIndex = 0
        Keys.onLeftPressed: if (currentIndex > 0) currentIndex = currentIndex - 1
        Keys.onRightPressed: if (currentIndex < count - 1) currentIndex = currentIndex + 1
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                if (currentIndex >= 0 && currentIndex < count)
                    row.list.selectRecent(currentIndex)
                event.accepted = true
            }
        }

        delegate: Item {
            id: tile
            required property int index
            required property string gameId
            required property string title
            required property string imageUrl
            required property bool selected
            objectName: "recentGame_" + gameId
            width: Theme.recentTileWidth
            height: Theme.recentTileHeight
            Accessible.role: Accessible.ListItem
            Accessible.name: title
            Accessible.selectable: true
            Accessible.selected: selected
            Accessible.onPressAction: row.list.selectRecent(index)

            Rectangle {
                anchors.fill: parent
                color: Theme.cardFallback
                clip: true
                Image {
                    anchors.fill: parent
                    source: tile.imageUrl
                    fillMode: Image.PreserveAspectCrop
                    sourceSize: Qt.size(Theme.recentTileWidth * 2, Theme.recentTileHeight * 2)
                    asynchronous: true
                    Accessible.ignored: true
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: tileTitle.implicitHeight + 6
                    color: Theme.cardShade
                    Label {
                        id: tileTitle
                        anchors.fill: parent
                        anchors.margins: 3
                        text: tile.title
                        elide: Text.ElideRight
                        font.pixelSize: 10
                        color: Theme.text
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                color: Theme.transparent
                border.width: tile.selected ? 2 : 0
                border.color: Theme.accent
            }
            Rectangle {
                objectName: "recentFocusFrame"
                anchors.fill: parent
                anchors.margins: -3
                color: Theme.transparent
                visible: tile.ListView.isCurrentItem && tiles.activeFocus
                border.width: Theme.focusFrameWidth
                border.color: Theme.focusFrame
            }
            TapHandler {
                onTapped: {
                    row.list.selectRecent(tile.index)
                    tiles.currentIndex = tile.index
                }
            }
        }
    }
}
