import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui
import Pavlora.Home

// The main action of the detail header: a status text ("Checking...", "COMING SOON", "Error
// checking" with "Try again") or the one button that fits the game (download, get on the Store,
// update, play, open, the running timer with stop). Takes no room when nothing applies.
Row {
    id: root

    spacing: 8
    visible: button.mode !== GameActionButtonState.Hidden
    // The height of the main button whether or not it is shown, so that the header keeps one
    // height through checking, a status text, the button and a task's progress.
    readonly property real buttonHeight: actionControl.implicitHeight

    // What a click on the main button does, when it is shown and enabled (Enter on a card).
    function trigger() {
        if (button.mode === GameActionButtonState.Button && button.enabled)
            button.press()
    }

    GameActionButtonState {
        id: button
        scope: AppScope
    }

    BusyIndicator {
        objectName: "checkingIndicator"
        visible: button.mode === GameActionButtonState.Checking
        running: visible
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
    }

    Label {
        objectName: "actionStatusText"
        visible: button.mode === GameActionButtonState.Checking
                 || button.mode === GameActionButtonState.ComingSoon
                 || button.mode === GameActionButtonState.CheckFailed
        anchors.verticalCenter: parent.verticalCenter
        text: button.label
        color: button.color
        font.bold: button.mode === GameActionButtonState.ComingSoon
    }

    Button {
        objectName: "retryStatusButton"
        FocusRing { }
        visible: button.mode === GameActionButtonState.CheckFailed
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        text: AppScope.texts.tryAgain
        Accessible.name: text
        onClicked: button.retry()
    }

    Button {
        id: actionControl
        objectName: "actionButton"
        FocusRing { }
        visible: button.mode === GameActionButtonState.Button
        anchors.verticalCenter: parent.verticalCenter
        enabled: button.enabled
        text: button.label
        icon.source: button.icon === "" ? "" : "qrc:/Pavlora/Ui/icons/" + button.icon + ".svg"
        icon.color: Theme.text
        font.bold: true
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        bottomPadding: 20
        implicitWidth: Math.max(implicitContentWidth + leftPadding + rightPadding,
                                Theme.actionButtonMinimumWidth)
        Material.background: button.color !== "" ? button.color : Theme.disabledButton
        Material.foreground: Theme.text
        // The running timer stops the game: its tooltip says so.
        ToolTip.visible: button.icon === "stop" && (hovered || visualFocus)
        ToolTip.text: AppScope.texts.stopGame
        Accessible.name: text
        Accessible.description: button.icon === "stop" ? AppScope.texts.stopGame : ""
        onClicked: button.press()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    // The free-space check: a spinner over the screen that a click outside does not close.
    Popup {
        objectName: "spaceCheckIndicator"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: button.checkingSpace
        background: Item { }
        Overlay.modal: Rectangle { color: Theme.modalDim }
        BusyIndicator { running: true }
    }
}
