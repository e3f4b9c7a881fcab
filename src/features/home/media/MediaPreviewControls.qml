import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// Play/pause, a seek bar and the elapsed and total time over a video, driven by its player; with
// sound, also its mute and volume. None of them takes the keyboard: the viewer's keys stay with
// the viewer after a click.
Rectangle {
    id: controls

    property VideoPlayer player: null
    property bool sound: false
    property int volume: 100
    property bool muted: false
    signal volumeChosen(int percent)
    signal mutedChosen(bool muted)

    implicitHeight: Theme.videoControlsHeight
    color: Theme.videoControlsBar

    ToolButton {
        id: playPause
        objectName: "mediaPreviewPlayPause"
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        readonly property bool playing: controls.player !== null && controls.player.playing
        icon.source: playing ? "qrc:/Pavlora/Ui/icons/pause.svg" : "qrc:/Pavlora/Ui/icons/play.svg"
        icon.color: Theme.text
        icon.width: Theme.videoControlIconSize
        icon.height: Theme.videoControlIconSize
        display: AbstractButton.IconOnly
        text: playing ? AppScope.texts.pauseVideo : AppScope.texts.playVideo
        Accessible.name: text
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
        anchors.right: timeText.left
        anchors.leftMargin: 8
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        Accessible.name: AppScope.texts.videoSeekBar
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

    Label {
        id: timeText
        objectName: "mediaPreviewTime"
        anchors.right: soundControls.visible ? soundControls.left : parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: controls.player ? controls.player.timeText : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: controls.player
                         ? AppScope.texts.videoTime(controls.player.formatTime(controls.player.position),
                                                    controls.player.formatTime(controls.player.duration))
                         : ""
        color: Theme.text
        font.pixelSize: Theme.videoTimeTextSize
    }

    Row {
        id: soundControls
        visible: controls.sound
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        ToolButton {
            id: muteButton
            objectName: "mediaPreviewMute"
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.NoFocus
            icon.source: controls.muted || controls.volume === 0 ? "qrc:/Pavlora/Ui/icons/volume-off.svg"
                                                                 : "qrc:/Pavlora/Ui/icons/volume.svg"
            icon.color: Theme.text
            icon.width: Theme.videoControlIconSize
            icon.height: Theme.videoControlIconSize
            display: AbstractButton.IconOnly
            text: controls.muted ? AppScope.texts.unmuteSound : AppScope.texts.muteSound
            Accessible.name: text
            onClicked: controls.mutedChosen(!controls.muted)
        }

        Slider {
            id: volumeSlider
            objectName: "mediaPreviewVolume"
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.volumeSliderWidth
            focusPolicy: Qt.NoFocus
            Accessible.name: AppScope.texts.soundVolume
            from: 0
            to: 100
            stepSize: 1
            onMoved: controls.volumeChosen(Math.round(value))
        }

        Binding {
            target: volumeSlider
            property: "value"
            value: controls.volume
            when: !volumeSlider.pressed
            restoreMode: Binding.RestoreNone
        }
    }
}
