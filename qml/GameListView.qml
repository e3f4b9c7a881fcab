import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora

// The left pane of the home screen: the search field, a divider, and the cards of the filtered
// catalogue (or "No games found.").
Rectangle {
    id: pane
    objectName: "gameListPane"
    implicitWidth: 300
    color: "#252526"

    GameListState {
        id: list
        scope: app
    }

    TextField {
        id: search
        objectName: "searchField"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        leftPadding: 40
        placeholderText: texts.t.searchGamesHint
        text: list.searchText
        selectByMouse: true
        // The cards are refilled in place with the new ranking: the list starts again at its top.
        onTextEdited: {
            list.setSearchText(text)
            cards.positionViewAtBeginning()
        }

        Image {
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            sourceSize.width: 20
            sourceSize.height: 20
            source: "qrc:/Pavlora/icons/search.svg"
            opacity: 0.7
        }
    }

    Rectangle {
        id: divider
        objectName: "listDivider"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: search.bottom
        anchors.topMargin: 12
        height: 1
        color: "#3C3C3C"
    }

    Label {
        objectName: "noGamesText"
        visible: list.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: "white"
        text: texts.t.noGamesFound
    }

    ListView {
        id: cards
        objectName: "gameCards"
        visible: !list.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        clip: true
        model: list.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        delegate: GameCard {
            required property int index
            required property string gameId
            required property string title
            required property string imageUrl
            required property string videoUrl
            required property bool hasUpdate
            required property bool canOpenFolder
            required property bool selected

            objectName: "gameCard_" + gameId
            width: cards.width
            gameTitle: title
            coverImage: imageUrl
            coverVideo: videoUrl
            updateAvailable: hasUpdate
            folderAvailable: canOpenFolder
            isSelected: selected
            onTapped: list.select(index)
            onOpenFolderRequested: list.openFolder(index)
        }
    }
}
