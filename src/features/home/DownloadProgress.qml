import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// The progress of a game's download or installation (`_DownloadProgress`): the stage and whole
// percentage, right-aligned, above a bar 200 wide; while downloading also the speed and the time
// left, and before it all a button that cancels the task.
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
        text: AppScope.texts.t.cancel
        Accessible.name: text
        onClicked: progress.cancel()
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
