import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// Play/pause and a seek bar over a video, driven by its player.
Rectangle {
    id: controls

    property VideoPlayer player: null

    implicitHeight: 44
    color: Theme.videoControlsBar

    Button {
        id: playPause
        objectName: "mediaPreviewPlayPause"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        palette.buttonText: Theme.text
        text: controls.player && controls.player.playing ? "\u275A\u275A" : "\u25B6"
        onClicked: {
            if (!controls.player)
                return;
            if (controls.player.playing)
                controls.player.pause();
            else
                controls.player.play();
        }
    }

    Slider {
        id: seekBar
        objectName: "mediaPreviewSeekBar"
        anchors.left: playPause.right
        anchors.right: parent.right
        anchors.leftMargin: 8
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        from: 0
        to: controls.player ? Math.max(controls.player.duration, 0) : 0
        enabled: to > 0
        onMoved: {
            if (controls.player)
                controls.player.seek(value);
        }
    }

    // Follows the playback, except while the user drags the handle.
    Binding {
        target: seekBar
        property: "value"
        value: controls.player ? controls.player.position : 0
        when: !seekBar.pressed
        restoreMode: Binding.RestoreNone
    }
}
