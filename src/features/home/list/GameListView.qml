import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui
import Pavlora.Home

// The left pane of the home screen: the search field, a divider, and the cards of the filtered
// catalogue (or "No games found."). With the keyboard, Tab reaches the cards after the field; the
// arrows move the selection and Enter asks for the selected game's main action (`activated`).
Rectangle {
    id: pane
    objectName: "gameListPane"
    implicitWidth: 300
    color: Theme.raisedSurface
    signal activated()

    // Ctrl+F: the keyboard goes to the search field, its text selected for a new search.
    function focusSearch() {
        search.forceActiveFocus(Qt.ShortcutFocusReason)
        search.selectAll()
    }
    // A letter typed anywhere on the home screen starts (or goes on with) a search.
    function typeIntoSearch(text) {
        search.forceActiveFocus(Qt.OtherFocusReason)
        search.insert(search.cursorPosition, text)
        list.setSearchText(search.text)
        cards.positionViewAtBeginning()
    }
    function clearSearch() {
        search.clear()
        list.setSearchText("")
        cards.positionViewAtBeginning()
    }

    GameListState {
        id: list
        scope: AppScope
    }

    TextField {
        id: search
        objectName: "searchField"
        FocusRing { }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        leftPadding: 40
        rightPadding: clearButton.visible ? clearButton.width + 4 : 12
        placeholderText: AppScope.texts.searchGamesHint
        text: list.searchText
        selectByMouse: true
        Accessible.name: AppScope.texts.searchGamesHint
        // Down goes on to the cards, as Tab does.
        Keys.onDownPressed: if (!list.empty) cards.forceActiveFocus()
        // Escape empties a search; in an empty field it goes on to whoever else wants it.
        Keys.onEscapePressed: (event) => {
            if (text === "") {
                event.accepted = false
                return
            }
            pane.clearSearch()
        }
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
            source: "qrc:/Pavlora/Ui/icons/search.svg"
            opacity: 0.7
            Accessible.ignored: true
        }

        ToolButton {
            id: clearButton
            objectName: "clearSearchButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: search.text !== ""
            width: 36
            height: 36
            padding: 8
            icon.source: "qrc:/Pavlora/Ui/icons/close.svg"
            icon.color: Theme.secondaryText
            icon.width: 16
            icon.height: 16
            // The field keeps the keyboard; a click clears it.
            focusPolicy: Qt.NoFocus
            ToolTip.visible: hovered
            ToolTip.text: AppScope.texts.clearSearch
            Accessible.name: AppScope.texts.clearSearch
            onClicked: {
                pane.clearSearch()
                search.forceActiveFocus()
            }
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
        color: Theme.divider
    }

    // The filter bar and, unless a search ranks the list, the games played last.
    Column {
        id: libraryHeader
        objectName: "libraryHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        topPadding: 8
        bottomPadding: 4
        spacing: 8
        LibraryFilterBar {
            width: parent.width
            list: list
        }
        RecentGamesRow {
            width: parent.width
            list: list
            visible: list.showRecents
        }
    }

    // While any download or installation runs, the strip below the cards says so, whichever game
    // is selected: in room kept for the version text anyway, so the cards do not move when a task
    // starts or ends.
    Item {
        id: tasksLine
        objectName: "tasksIndicator"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.versionStripHeight
        visible: list.model.activeTasks > 0
        Accessible.role: Accessible.StatusBar
        Accessible.name: tasksText.text

        Image {
            id: tasksIcon
            anchors.right: tasksText.left
            anchors.rightMargin: 6
            anchors.verticalCenter: tasksText.verticalCenter
            width: 16
            height: 16
            sourceSize: Qt.size(16, 16)
            source: "qrc:/Pavlora/Ui/icons/download.svg"
            Accessible.ignored: true
        }
        Label {
            id: tasksText
            objectName: "tasksText"
            // Right of the version text, level with it.
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            width: Math.min(implicitWidth, parent.width - Theme.versionTextRoom)
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.secondaryText
            text: (list.model.activeTasks > 1 ? list.model.activeTasks + " \u00D7 " : "")
                  + AppScope.texts.stageProgress(AppScope.texts.downloading, list.model.tasksProgress)
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 2
            color: Theme.progressTrack
            Rectangle {
                width: parent.width * list.model.tasksProgress
                height: parent.height
                color: Theme.downloadingMarker
            }
        }
    }

    Label {
        objectName: "noGamesText"
        visible: list.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: libraryHeader.bottom
        anchors.bottom: parent.bottom
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: Theme.text
        text: AppScope.texts.noGamesFound
    }

    ListView {
        id: cards
        objectName: "gameCards"
        visible: !list.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: libraryHeader.bottom
        anchors.bottom: parent.bottom
        // The version text has a strip of its own below the cards, and the scroll bar a gutter of
        // its own beside them: neither covers a card.
        anchors.bottomMargin: Theme.versionStripHeight
        anchors.leftMargin: 10
        anchors.rightMargin: Math.max(10, scrollBar.width)
        clip: true
        model: list.model
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        // The view's own key handling would move the current card without selecting its game.
        keyNavigationEnabled: false
        highlightFollowsCurrentItem: false
        Accessible.role: Accessible.List
        Accessible.name: AppScope.texts.gamesList
        ScrollBar.vertical: scrollBar

        // A newly selected game's card comes whole into view, whether it showed in part, not at
        // all, or was not built yet.
        Connections {
            target: list.model
            function onSelectedRowChanged() { Qt.callLater(cards.showSelected) }
        }
        // After the turn in which the selection changed, once the view has taken every change of
        // its rows that came with it.
        function showSelected() {
            const row = list.model.selectedRow
            if (row < 0 || row >= count)
                return
            currentIndex = row
            positionViewAtIndex(row, ListView.Contain)
        }

        // The keyboard moves the selection itself: the selected card is the current one.
        function selectRow(row) {
            if (row < 0 || row >= count)
                return
            list.select(row)
            currentIndex = row
            positionViewAtIndex(row, ListView.Contain)
        }
        onActiveFocusChanged: {
            // Arriving with Tab: the selected card is the current one, or the first.
            if (activeFocus && (currentIndex < 0 || currentIndex >= count))
                currentIndex = 0
        }
        Keys.onUpPressed: (event) => {
            if (currentIndex <= 0)
                search.forceActiveFocus()
            else
                selectRow(currentIndex - 1)
        }
        Keys.onDownPressed: selectRow(currentIndex + 1)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Home) {
                selectRow(0)
                event.accepted = true
            } else if (event.key === Qt.Key_End) {
                selectRow(count - 1)
                event.accepted = true
            } else if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
                const step = Math.max(1, Math.floor(height / 130))
                selectRow(Math.max(0, Math.min(count - 1,
                    currentIndex + (event.key === Qt.Key_PageDown ? step : -step))))
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                       || event.key === Qt.Key_Space) {
                // The current card is selected before its action is asked for.
                if (currentIndex >= 0 && currentIndex < count) {
                    if (!currentItem.isSelected)
                        list.select(currentIndex)
                    if (event.key !== Qt.Key_Space)
                        pane.activated()
                }
                event.accepted = true
            }
        }

        delegate: GameCard {
            required property int index
            required property string gameId
            required property string title
            required property string imageUrl
            required property string videoUrl
            required property bool hasUpdate
            required property bool canOpenFolder
            required property bool selected
            required property int status
            required property real progress
            required property int queuePlace

            objectName: "gameCard_" + gameId
            width: cards.width
            gameTitle: title
            coverImage: imageUrl
            coverVideo: videoUrl
            updateAvailable: hasUpdate
            folderAvailable: canOpenFolder
            isSelected: selected
            cardStatus: status
            taskProgress: progress
            taskQueuePlace: queuePlace
            keyboardFocus: ListView.isCurrentItem && cards.activeFocus
            // The selected card is the view's current one, so the keyboard starts from it.
            onIsSelectedChanged: if (isSelected) cards.currentIndex = index
            Component.onCompleted: if (isSelected) cards.currentIndex = index
            onTapped: {
                list.select(index)
                cards.currentIndex = index
            }
            onOpenFolderRequested: list.openFolder(index)
        }
    }

    // Outside the view, in the gutter the view leaves for it.
    ScrollBar {
        id: scrollBar
        objectName: "gameCardsScrollBar"
        Accessible.name: AppScope.texts.gamesList
        parent: pane
        anchors.top: cards.top
        anchors.bottom: cards.bottom
        anchors.right: pane.right
        policy: ScrollBar.AsNeeded
    }
}
