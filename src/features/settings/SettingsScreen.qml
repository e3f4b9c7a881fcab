import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Pavlora.Ui
import Pavlora.Settings

// The settings page: the games folder and its change, with the move's progress over the page. It
// stands on the same dark surface as the home screen; the back control, Escape and Alt+Left return
// to it.
Page {
    id: page
    objectName: "settingsScreen"
    signal back()

    background: Rectangle { color: Theme.surface }

    Shortcut {
        objectName: "backShortcut"
        sequences: ["Escape", "Alt+Left"]
        // The folder picker takes Escape for itself while it is open.
        enabled: !folderDialog.visible
        onActivated: page.back()
        // Where the platform also gives a key of its own to the same sequence.
        onActivatedAmbiguously: page.back()
    }

    SettingsScreenState {
        id: settings
        scope: AppScope
    }

    Component.onDestruction: settings.pageClosed()

    Connections {
        target: page.Window.window
        function onFrameSwapped() { settings.firstFrameDrawn() }
    }

    header: ToolBar {
        Material.background: Theme.raisedSurface
        Material.foreground: Theme.text
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                FocusRing { }
                icon.source: "qrc:/Pavlora/Ui/icons/arrow-back.svg"
                icon.color: Theme.text
                focusPolicy: Qt.StrongFocus
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: AppScope.texts.t.back
                Accessible.name: AppScope.texts.t.back
                onClicked: page.back()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Label {
                objectName: "settingsTitle"
                text: AppScope.texts.t.settingsTitle
                font.pixelSize: 20
                topPadding: 16
                bottomPadding: 16
                Layout.fillWidth: true
                Accessible.name: text
                TapHandler { onTapped: settings.handleTitleClick() }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            objectName: "folderHeading"
            text: AppScope.texts.t.gameInstallationFolder
            font.pixelSize: 16
            font.bold: true
        }

        BusyIndicator {
            visible: settings.pathLoading
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }

        Label {
            objectName: "pathError"
            visible: settings.pathError !== ""
            text: settings.pathError
            textFormat: Text.PlainText
            color: Theme.errorText
        }

        RowLayout {
            visible: !settings.pathLoading && settings.pathError === ""
            spacing: 12
            Layout.fillWidth: true
            Frame {
                Layout.fillWidth: true
                Label {
                    objectName: "folderPath"
                    anchors.fill: parent
                    text: settings.path
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Accessible.name: AppScope.texts.t.gameInstallationFolder + ": " + settings.path
                }
            }
            Button {
                objectName: "changeFolderButton"
                FocusRing { }
                text: AppScope.texts.t.changeFolder
                Accessible.name: text
                enabled: !settings.moving
                highlighted: true
                // The page opens with the keyboard on its one action.
                focus: true
                onClicked: page.chooseFolder()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }

        Item { Layout.fillHeight: true }
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        // It opens in the current games folder.
        currentFolder: settings.folderUrl
        onAccepted: settings.folderChosen(selectedFolder)
    }

    // Opens the folder picker; a picker that cannot be shown (its implementation failed to load)
    // is reported instead of the button doing nothing.
    function chooseFolder() {
        folderDialog.open()
        if (!folderDialog.visible)
            AppScope.viewFailed("FolderDialog", "the folder dialog could not be shown")
    }

    Rectangle {
        objectName: "moveOverlay"
        anchors.fill: parent
        visible: settings.moving
        color: Theme.blockingVeil
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 480)
            spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Label {
                objectName: "moveGameLine"
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: settings.gameLine
                textFormat: Text.PlainText
            }
            Label {
                objectName: "moveFileLine"
                visible: settings.fileLine !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Theme.text
                text: settings.fileLine
                textFormat: Text.PlainText
            }
            ProgressBar {
                visible: settings.fileLine !== ""
                width: parent.width
                value: settings.fileProgress
            }
            Label {
                objectName: "movePercent"
                visible: settings.fileLine !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: settings.percentText
            }
            Label {
                objectName: "movePreparing"
                visible: settings.fileLine === "" && settings.preparing
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: AppScope.texts.t.preparingFiles
            }
        }
    }
}
