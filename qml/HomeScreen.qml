import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pavlora

// The main screen: the offline notice, the catalogue (loading, error or the list beside the detail
// pane), the settings button, the version, and the overlay while the program waits to shut down.
Item {
    id: screen
    objectName: "homeScreen"
    signal openSettings()

    HomeScreenState {
        id: home
        scope: app
    }

    Rectangle {
        anchors.fill: parent
        color: "#1E1E1E"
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
            color: "#E65100"
            Label {
                anchors.centerIn: parent
                color: "white"
                text: texts.t.offlineNotice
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
                Label { anchors.horizontalCenter: parent.horizontalCenter; text: texts.t.loadingGames }
            }

            Column {
                objectName: "errorView"
                anchors.centerIn: parent
                spacing: 12
                width: Math.min(parent.width - 64, 560)
                visible: !home.loading && !home.hasList && home.errorText !== ""
                Image {
                    objectName: "errorIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/Pavlora/icons/cloud-off.svg"
                    sourceSize: Qt.size(56, 56)
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: texts.t.errorLoadingGames
                    color: "#EF5350"
                    font.bold: true
                    font.pixelSize: 20
                }
                Label {
                    objectName: "errorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    text: home.errorText
                }
                Button {
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon.source: home.retrying ? "" : "qrc:/Pavlora/icons/refresh.svg"
                    text: texts.t.tryAgain
                    // Busy while the catalogue is asked for again; the error stays until it answers.
                    enabled: !home.retrying
                    leftPadding: home.retrying ? 44 : undefined
                    onClicked: home.retry()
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
                    objectName: "gameList"
                    Layout.preferredWidth: 300
                    Layout.fillHeight: true
                }
                GameDetailView {
                    objectName: "gameDetail"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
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
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        icon.source: "qrc:/Pavlora/icons/settings.svg"
        ToolTip.visible: hovered
        ToolTip.text: texts.t.settingsTooltip
        enabled: !home.shuttingDown
        onClicked: screen.openSettings()
    }

    Rectangle {
        objectName: "shutdownOverlay"
        anchors.fill: parent
        visible: home.shuttingDown
        color: Qt.rgba(0, 0, 0, 0.7)
        // Takes every input while it is up: the keyboard focus too, and every key.
        focus: visible
        onVisibleChanged: if (visible) forceActiveFocus()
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
                color: "white"
                text: texts.t.finalizingOperations
            }
        }
    }
}
