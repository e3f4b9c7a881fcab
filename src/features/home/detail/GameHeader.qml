import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pavlora.Ui
import Pavlora.Home

// The detail pane's header: the title, and either the progress of the game's task
// or its actions: the action button, the browser button, and the open-folder and uninstall buttons
// for a game installed by the launcher.
Item {
    id: header

    implicitHeight: row.implicitHeight

    // The main button's action, when a button is shown and enabled.
    function triggerAction() {
        if (!headerState.taskRunning && actionButton.visible)
            actionButton.trigger()
    }

    GameHeaderState {
        id: headerState
        scope: AppScope
    }

    // Where the actions would leave the title too little room to hold a word whole (a narrow
    // window), they go below it; the room counted is the wider of the actions and the progress
    // display, so that a download starting does not move the title.
    readonly property bool stacked: header.width - 20 - Math.max(actions.implicitWidth, Theme.progressDisplayWidth)
                                    < Theme.titleMinimumWidth

    GridLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        columns: header.stacked ? 1 : 3
        columnSpacing: 0
        rowSpacing: 12

        Label {
            id: titleLabel
            objectName: "gameTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: headerState.title
            textFormat: Text.PlainText
            color: Theme.text
            font.pixelSize: 28
            font.bold: true
            // A long title takes at most three lines; the whole title shows on hover.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            HoverHandler { id: titleHover }
            // Its own tip rather than the attached one, whose text would be read as rich text.
            ToolTip {
                id: titleTip
                objectName: "gameTitleTip"
                visible: titleLabel.truncated && titleHover.hovered
                text: headerState.title
                contentItem: Label {
                    text: titleTip.text
                    textFormat: Text.PlainText
                    font: titleTip.font
                    wrapMode: Text.Wrap
                }
            }
        }

        Item { Layout.preferredWidth: 20; visible: !header.stacked }

        // The actions, or the progress of the game's task in their place, in a box of one height:
        // nothing below the header moves when a download starts or ends. Absent open-folder and
        // uninstall buttons take no room: the title gets all the width the shown actions leave.
        Item {
            objectName: "headerActionArea"
            Layout.alignment: header.stacked ? Qt.AlignTop | Qt.AlignLeft : Qt.AlignTop
            implicitWidth: headerState.taskRunning ? progressPlace.implicitWidth : actions.implicitWidth
            implicitHeight: Math.max(actionButton.buttonHeight,
                                     headerState.taskRunning ? progressPlace.implicitHeight : actions.implicitHeight)

            Loader {
                id: progressPlace
                objectName: "progressPlace"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                active: headerState.taskRunning
                visible: active
                sourceComponent: DownloadProgress {
                    objectName: "downloadProgress"
                    gameId: headerState.gameId
                }
            }

            Row {
                id: actions
                objectName: "headerActions"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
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
                    id: actionButton
                    objectName: "gameActionButton"
                    anchors.verticalCenter: parent.verticalCenter
                }

                Item { width: 12; height: 1; visible: headerState.webPlayable }

                GameWebPlayButton {
                    objectName: "webPlayButton"
                    FocusRing { }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: headerState.webPlayable
                    onClicked: headerState.playInBrowser()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }

                Item { width: 8; height: 1; visible: headerState.showFolderActions }

                ToolButton {
                    id: openFolder
                    objectName: "openFolderButton"
                    FocusRing { }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: headerState.showFolderActions
                    icon.source: "qrc:/Pavlora/Ui/icons/folder.svg"
                    icon.color: Theme.hintText
                    focusPolicy: Qt.StrongFocus
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: AppScope.texts.openGameFolder
                    Accessible.name: AppScope.texts.openGameFolder
                    onClicked: headerState.openFolder()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }

                Item { width: 4; height: 1; visible: headerState.showFolderActions }

                ToolButton {
                    id: uninstall
                    objectName: "uninstallButton"
                    FocusRing { }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: headerState.showFolderActions
                    icon.source: "qrc:/Pavlora/Ui/icons/delete.svg"
                    icon.color: Theme.redAccent
                    focusPolicy: Qt.StrongFocus
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: AppScope.texts.uninstallGame
                    Accessible.name: AppScope.texts.uninstallGame
                    onClicked: confirm.open()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }

                ToolButton {
                    objectName: "moreActionsButton"
                    FocusRing { }
                    anchors.verticalCenter: parent.verticalCenter
                    visible: headerState.showFolderActions
                    icon.source: "qrc:/Pavlora/Ui/icons/more.svg"
                    icon.color: Theme.hintText
                    focusPolicy: Qt.StrongFocus
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: AppScope.texts.moreActions
                    Accessible.name: AppScope.texts.moreActions
                    onClicked: moreMenu.open()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()

                    Menu {
                        id: moreMenu
                        objectName: "moreActionsMenu"
                        y: parent.height

                        MenuItem {
                            objectName: "verifyFilesItem"
                            text: AppScope.texts.verifyFiles
                            onTriggered: headerState.verifyFiles()
                        }
                    }
                }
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
        title: AppScope.texts.uninstallGame
        Material.theme: Material.Dark
        // A dark veil: the screen below stays dark, as it is.
        Overlay.modal: Rectangle {
            objectName: "uninstallDialogDim"
            color: Theme.modalDim
        }
        // The keyboard starts on the answer that removes nothing.
        onOpened: cancelButton.forceActiveFocus()

        Label {
            objectName: "uninstallQuestion"
            width: confirm.availableWidth
            wrapMode: Text.Wrap
            text: AppScope.texts.uninstallConfirmation(headerState.title)
            textFormat: Text.PlainText
        }

        footer: DialogButtonBox {
            Button {
                id: cancelButton
                objectName: "uninstallCancel"
                FocusRing { }
                flat: true
                text: AppScope.texts.cancel
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "uninstallConfirm"
                FocusRing { }
                text: AppScope.texts.uninstall
                Accessible.name: text
                highlighted: true
                Material.accent: Theme.redAccent
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        // Closing it in any other way counts as no.
        onAccepted: headerState.uninstall()
    }
}
