import QtQuick
import Pavlora.Ui
import Pavlora.Home

// A cover, screenshot or video. Shows the image from the network (through the engine's disk
// cache) and, given a video and autoPlay, replaces it with the looping video (silent unless given
// its sound) once the player is ready; the image stays while the player is set up and whenever
// no video plays. `fallback` shows when there is no image or it fails to load. Settings may
// change at any time; the controller applies the player rules.
Item {
    id: root

    enum Fit {
        Cover, // fill the box, cropping
        Contain // fit inside the box
    }

    property string imageUrl
    property string videoUrl
    property bool autoPlay: false
    property bool showControls: false
    property int fit: MediaPreview.Cover
    property Component fallback: null
    // The video's own sound at `volume` percent unless `muted` (the full-screen viewer); without
    // it the video is silent. The controls ask for changes through the two signals.
    property bool sound: false
    property int volume: 100
    property bool muted: false
    signal volumeChosen(int percent)
    signal mutedChosen(bool muted)

    readonly property bool isVideo: controller.isVideo
    readonly property bool showsVideo: controller.showsVideo
    // The player of the video shown, null while none is.
    readonly property VideoPlayer player: controller.player
    // Nothing plays while the window is hidden in the tray or minimised: its player is let go and
    // set up again when the window comes back.
    readonly property bool windowShown: Window.window !== null && Window.visibility !== Window.Hidden
                                        && Window.visibility !== Window.Minimized

    MediaPreviewController {
        id: controller
        videoUrl: root.videoUrl
        autoPlay: root.autoPlay && root.windowShown
        mayPlay: root.Window.active
        sound: root.sound
        volume: root.volume
        muted: root.muted
    }

    Image {
        id: image
        objectName: "mediaPreviewImage"
        anchors.fill: parent
        visible: !root.showsVideo
        source: root.imageUrl
        fillMode: root.fit === MediaPreview.Contain ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        asynchronous: true
    }

    Loader {
        objectName: "mediaPreviewFallback"
        anchors.fill: parent
        active: !root.showsVideo && (root.imageUrl === "" || image.status === Image.Error)
        sourceComponent: root.fallback
    }

    // The output exists from the start of a setup (the player opens its video only once the
    // output has drawn for it), hidden until the player is adopted.
    Loader {
        objectName: "mediaPreviewVideo"
        anchors.fill: parent
        active: controller.outputPlayer !== null
        visible: root.showsVideo
        sourceComponent: Rectangle {
            color: Theme.mediaBackdrop

            MpvVideoOutput {
                objectName: "mediaPreviewVideoOutput"
                anchors.fill: parent
                player: controller.outputPlayer
                cropToFill: root.fit !== MediaPreview.Contain
            }
        }
    }

    // Built only where controls may be shown (not on the game cards).
    Loader {
        objectName: "mediaPreviewControls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: root.showControls
        visible: root.showControls && root.showsVideo
        sourceComponent: MediaPreviewControls {
            player: controller.player
            sound: root.sound
            volume: root.volume
            muted: root.muted
            onVolumeChosen: (percent) => root.volumeChosen(percent)
            onMutedChosen: (muted) => root.mutedChosen(muted)
        }
    }
}
