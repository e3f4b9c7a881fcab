import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// The progress of a game's download or installation: the stage and whole
// percentage, right-aligned, above a bar 200 wide; while downloading also the speed and the time
// left, and before it all a button that cancels the task, one that pauses or resumes the download,
// and for a queued download the buttons that move it in the queue.
Row {
    id: root
    property string gameId

    spacing: 12

    DownloadProgressState {
        id: progress
        scope: AppScope
        gameId: root.gameId
    }

    // On the left, where the main button comes back: a pointer left where Cancel was rests on
    // that button, never on the uninstall button at the header's right end.
    Button {
        objectName: "cancelDownloadButton"
        FocusRing { }
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        text: AppScope.texts.cancel
        Accessible.name: progress.queued ? AppScope.texts.removeFromQueue : text
        onClicked: progress.cancel()
    }

    // Pause while downloading, Resume once paused; a queued download has its place instead.
    Button {
        objectName: "pauseDownloadButton"
        FocusRing { }
        anchors.verticalCenter: parent.verticalCenter
        visible: progress.canPause || progress.paused
        flat: true
        text: progress.paused ? AppScope.texts.resumeDownload : AppScope.texts.pauseDownload
        Accessible.name: text
        onClicked: progress.paused ? progress.resume() : progress.pause()
    }

    Button {
        objectName: "moveUpInQueueButton"
        FocusRing { }
        anchors.verticalCenter: parent.verticalCenter
        visible: progress.queued
        enabled: progress.canMoveUp
        flat: true
        implicitWidth: Theme.queueButtonSize
        text: "\u2191"
        Accessible.name: AppScope.texts.moveUpInQueue
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
        onClicked: progress.moveUp()
    }

    Button {
        objectName: "moveDownInQueueButton"
        FocusRing { }
        anchors.verticalCenter: parent.verticalCenter
        visible: progress.queued
        enabled: progress.canMoveDown
        flat: true
        implicitWidth: Theme.queueButtonSize
        text: "\u2193"
        Accessible.name: AppScope.texts.moveDownInQueue
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
        onClicked: progress.moveDown()
    }

    Column {
    spacing: 6

    Label {
        objectName: "progressText"
        anchors.right: parent.right
        text: progress.text
        textFormat: Text.PlainText
        color: Theme.secondaryText
    }

    Rectangle {
        objectName: "progressBar"
        anchors.right: parent.right
        width: 200
        height: 6
        radius: 3
        color: Theme.progressTrack

        Rectangle {
            objectName: "progressFill"
            width: parent.width * progress.progress
            height: parent.height
            radius: 3
            color: Theme.text
        }
    }

    Label {
        objectName: "progressRate"
        anchors.right: parent.right
        visible: progress.rateText !== ""
        text: progress.rateText
        color: Theme.hintText
        font.pixelSize: 12
    }
    }

}
