import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pavlora.Ui
import Pavlora.Home

// The main screen: the offline notice, the catalogue (loading, error or the list beside the detail
// pane), the settings button, the version, and the overlay while the program waits to shut down.
FocusScope {
    id: screen
    objectName: "homeScreen"
    signal openSettings()

    HomeScreenState {
        id: home
        scope: AppScope
    }

    // Ctrl+F goes to the search field while the home screen is the page shown.
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: screen.visible && home.hasList && !home.shuttingDown
        onActivated: gameList.focusSearch()
    }

    // A letter that no control took starts a search: typing on the home screen always searches.
    Keys.onPressed: (event) => {
        const typed = event.text
        if (!home.hasList || home.shuttingDown || typed.length !== 1 || typed <= " " || typed === "\u007f"
                || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
            return
        gameList.typeIntoSearch(typed)
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // Nothing below the shutdown overlay takes input, from the pointer or the keyboard.
        enabled: !home.shuttingDown

        Rectangle {
            objectName: "offlineNotice"
            visible: home.offline
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.offlineBar
            Label {
                anchors.centerIn: parent
                color: Theme.text
                text: AppScope.texts.offlineNotice
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                objectName: "loadingView"
                anchors.centerIn: parent
                spacing: 16
                visible: home.loading
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                Label { anchors.horizontalCenter: parent.horizontalCenter; text: AppScope.texts.loadingGames }
            }

            Column {
                objectName: "errorView"
                Accessible.role: Accessible.AlertMessage
                Accessible.name: AppScope.texts.errorLoadingGames
                Accessible.description: AppScope.texts.catalogueUnavailable + " " + home.errorText
                anchors.centerIn: parent
                spacing: 12
                width: Math.min(parent.width - 64, 560)
                visible: !home.loading && !home.hasList && home.errorText !== ""
                Image {
                    objectName: "errorIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/Pavlora/Ui/icons/cloud-off.svg"
                    Accessible.ignored: true
                    sourceSize: Qt.size(56, 56)
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: AppScope.texts.errorLoadingGames
                    color: Theme.errorText
                    font.bold: true
                    font.pixelSize: 20
                }
                // What happened and what to do, in the player's words; the catalogue's own error
                // text follows as a smaller detail line.
                Label {
                    objectName: "errorAdvice"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: AppScope.texts.catalogueUnavailable
                }
                Label {
                    objectName: "errorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.secondaryText
                    font.pixelSize: 12
                    text: home.errorText
                    textFormat: Text.PlainText
                }
                Button {
                    objectName: "retryButton"
                    FocusRing { }
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon.source: home.retrying ? "" : "qrc:/Pavlora/Ui/icons/refresh.svg"
                    text: AppScope.texts.tryAgain
                    Accessible.name: text
                    // Busy while the catalogue is asked for again; the error stays until it answers.
                    enabled: !home.retrying
                    leftPadding: home.retrying ? 44 : undefined
                    onClicked: home.retry()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    BusyIndicator {
                        objectName: "retryBusy"
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28
                        running: home.retrying
                        visible: running
                    }
                }
            }

            RowLayout {
                objectName: "gamesRow"
                anchors.fill: parent
                spacing: 0
                visible: home.hasList
                GameListView {
                    id: gameList
                    objectName: "gameList"
                    Layout.preferredWidth: 300
                    Layout.fillHeight: true
                    // Enter on a card plays or installs the game through the detail pane's button.
                    onActivated: gameDetail.triggerAction()
                }
                GameDetailView {
                    id: gameDetail
                    objectName: "gameDetail"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // The settings button has a strip of its own below the pane: it never lies
                    // over the synopsis, a metadata value or the pane's scroll bar.
                    Layout.bottomMargin: settingsButton.height + settingsButton.anchors.margins
                }
            }
        }
    }

    Label {
        objectName: "versionText"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        text: home.versionText
        opacity: 0.5
        font.pixelSize: 11
    }

    RoundButton {
        id: settingsButton
        objectName: "settingsButton"
        FocusRing { }
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        icon.source: "qrc:/Pavlora/Ui/icons/settings.svg"
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: AppScope.texts.settingsTooltip
        Accessible.name: AppScope.texts.settingsTooltip
        focusPolicy: Qt.StrongFocus
        enabled: !home.shuttingDown
        onClicked: screen.openSettings()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    Rectangle {
        id: shutdownOverlay
        objectName: "shutdownOverlay"
        anchors.fill: parent
        visible: home.shuttingDown
        color: Theme.blockingVeil
        // Takes every input while it is up: the keyboard focus too (on its one button), and every key.
        onVisibleChanged: if (visible) keepOpenButton.forceActiveFocus()
        // What takes the focus while the overlay is up (a gallery built when the window comes
        // back, say) hands it back, so that the way back still answers the keyboard.
        Connections {
            target: shutdownOverlay.Window.window
            enabled: shutdownOverlay.visible
            function onActiveFocusItemChanged() {
                if (!keepOpenButton.activeFocus)
                    keepOpenButton.forceActiveFocus()
            }
        }
        Keys.onPressed: (event) => event.accepted = true
        Keys.onReleased: (event) => event.accepted = true
        Keys.onShortcutOverride: (event) => event.accepted = true
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons; onWheel: (wheel) => wheel.accepted = true }
        Column {
            anchors.centerIn: parent
            spacing: 16
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: AppScope.texts.finalizingOperations
            }
            Button {
                id: keepOpenButton
                objectName: "keepOpenButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: AppScope.texts.keepLauncherOpen
                // As written, not in the style's capitals.
                font.capitalization: Font.MixedCase
                focusPolicy: Qt.StrongFocus
                onClicked: home.keepOpen()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
    }
}
