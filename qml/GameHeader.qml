import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pavlora

// The detail pane's header (`_GameHeader`): the title, and either the progress of the game's task
// or its actions: the action button, the browser button, and the open-folder and uninstall buttons
// for a game installed by the launcher.
Item {
    id: header
    property var game

    implicitHeight: row.implicitHeight

    GameHeaderState {
        id: headerState
        scope: app
        game: header.game
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Label {
            objectName: "gameTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: headerState.title
            color: "white"
            font.pixelSize: 28
            font.bold: true
            // A long title takes at most three lines; the whole title shows on hover.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            ToolTip.visible: truncated && titleHover.hovered
            ToolTip.text: headerState.title
            HoverHandler { id: titleHover }
        }

        Item { Layout.preferredWidth: 20 }

        Loader {
            objectName: "progressPlace"
            Layout.alignment: Qt.AlignTop
            active: headerState.taskRunning
            visible: active
            sourceComponent: DownloadProgress {
                objectName: "downloadProgress"
                gameId: headerState.gameId
            }
        }

        Row {
            objectName: "headerActions"
            Layout.alignment: Qt.AlignTop
            visible: !headerState.taskRunning
            // While the game's folder is being removed nothing else may start on it.
            enabled: !headerState.uninstalling

            BusyIndicator {
                objectName: "uninstallBusy"
                anchors.verticalCenter: parent.verticalCenter
                visible: headerState.uninstalling
                running: visible
                implicitWidth: 32
                implicitHeight: 32
            }

            GameActionButton {
                objectName: "gameActionButton"
                anchors.verticalCenter: parent.verticalCenter
                game: header.game
            }

            Item { width: 12; height: 1; visible: headerState.webPlayable }

            GameWebPlayButton {
                objectName: "webPlayButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: headerState.webPlayable
                onClicked: headerState.playInBrowser()
            }

            Item { width: 8; height: 1; visible: headerState.showFolderActions }

            ToolButton {
                objectName: "openFolderButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: headerState.showFolderActions
                icon.source: "qrc:/Pavlora/icons/folder.svg"
                icon.color: Qt.rgba(1, 1, 1, 0.54)
                ToolTip.visible: hovered
                ToolTip.text: texts.t.openGameFolder
                onClicked: headerState.openFolder()
            }

            Item { width: 4; height: 1; visible: headerState.showFolderActions }

            ToolButton {
                objectName: "uninstallButton"
                anchors.verticalCenter: parent.verticalCenter
                visible: headerState.showFolderActions
                icon.source: "qrc:/Pavlora/icons/delete.svg"
                icon.color: "#FF5252"
                ToolTip.visible: hovered
                ToolTip.text: texts.t.uninstallGame
                onClicked: confirm.open()
            }
        }
    }

    Dialog {
        id: confirm
        objectName: "uninstallDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 480
        modal: true
        title: texts.t.uninstallGame

        Label {
            objectName: "uninstallQuestion"
            width: confirm.availableWidth
            wrapMode: Text.Wrap
            text: texts.uninstallConfirmation(headerState.title)
        }

        footer: DialogButtonBox {
            Button {
                objectName: "uninstallCancel"
                flat: true
                text: texts.t.cancel
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "uninstallConfirm"
                text: texts.t.uninstall
                highlighted: true
                Material.accent: "#FF5252"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        // Closing it in any other way counts as no.
        onAccepted: headerState.uninstall()
    }
}
