import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Pavlora

// The settings page: the games folder and its change, with the move's progress over the page.
Page {
    id: page
    objectName: "settingsScreen"
    signal back()

    SettingsScreenState {
        id: settings
        scope: app
    }

    Component.onDestruction: settings.pageClosed()

    Connections {
        target: page.Window.window
        function onFrameSwapped() { settings.firstFrameDrawn() }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "\u2190"
                onClicked: page.back()
            }
            Label {
                objectName: "settingsTitle"
                text: texts.t.settingsTitle
                font.pixelSize: 20
                topPadding: 16
                bottomPadding: 16
                Layout.fillWidth: true
                TapHandler { onTapped: settings._handleTitleClick() }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            text: texts.t.gameInstallationFolder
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
            color: "#EF5350"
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
                    elide: Text.ElideRight
                }
            }
            Button {
                objectName: "changeFolderButton"
                text: texts.t.changeFolder
                enabled: !settings.moving
                onClicked: page.chooseFolder()
            }
        }

        Item { Layout.fillHeight: true }
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        onAccepted: settings.folderChosen(selectedFolder)
    }

    // Opens the folder picker; a picker that cannot be shown (its implementation failed to load)
    // is reported instead of the button doing nothing.
    function chooseFolder() {
        folderDialog.open()
        if (!folderDialog.visible)
            app.viewFailed("FolderDialog", "the folder dialog could not be shown")
    }

    Rectangle {
        objectName: "moveOverlay"
        anchors.fill: parent
        visible: settings.moving
        color: Qt.rgba(0, 0, 0, 0.7)
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 480)
            spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Label {
                objectName: "moveGameLine"
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                text: settings.gameLine
            }
            Label {
                objectName: "moveFileLine"
                visible: settings.fileLine !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: "white"
                text: settings.fileLine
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
                color: "white"
                text: settings.percentText
            }
            Label {
                objectName: "movePreparing"
                visible: settings.fileLine === "" && settings.preparing
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                text: texts.t.preparingFiles
            }
        }
    }
}
