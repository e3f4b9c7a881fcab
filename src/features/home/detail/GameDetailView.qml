import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// The right pane of the home screen: the selected game's header, the gallery beside the metadata
// column, and the synopsis below them; a hint while no game is selected.
Item {
    id: pane
    objectName: "gameDetailPane"

    // Enter on a card of the list: the header's main button does what a click on it would.
    function triggerAction() {
        if (detail.hasGame)
            header.triggerAction()
    }

    GameDetailState {
        id: detail
        scope: AppScope
    }

    Label {
        objectName: "selectGameHint"
        visible: !detail.hasGame
        anchors.centerIn: parent
        color: Theme.text
        text: AppScope.texts.selectGameHint
    }

    Flickable {
        id: scroller
        objectName: "detailScroller"
        visible: detail.hasGame
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 80
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: AppScope.texts.gameDetails }

        Column {
            id: content
            x: 40
            y: 40
            width: scroller.width - 80

            GameHeader {
                id: header
                objectName: "gameHeader"
                width: parent.width
            }

            Item { width: 1; height: 20 }

            Row {
                id: mediaRow
                width: parent.width
                spacing: 20
                readonly property real shareWidth: (width - spacing) / 10

                // The media gallery (7 shares).
                MediaGallery {
                    objectName: "mediaGallery"
                    width: mediaRow.shareWidth * 7
                    height: implicitHeight
                }

                // The metadata column (3 shares).
                MetadataSection {
                    objectName: "metadataSection"
                    width: mediaRow.shareWidth * 3
                    onTrailerRequested: (url) => trailerViewer.openTrailer(url)
                }
            }

            Item { width: 1; height: 30 }

            SynopsisSection {
                objectName: "synopsisSection"
                width: parent.width
            }
        }
    }

    // The trailer plays here, in the full-screen viewer, with its sound.
    FullscreenViewer {
        id: trailerViewer
        objectName: "trailerViewer"
    }
}
