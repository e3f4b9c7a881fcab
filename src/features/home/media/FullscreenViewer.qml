import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// The full-screen viewer: one item of the game's media over the whole
// window on black (the gallery's dialog lays black at 95 % beneath it; nothing of the home screen
// shows through), images in a pan-and-zoom view, videos with their controls and sound; tap zones,
// arrows, counter, dots and a close button; its own automatic advance. Every change goes back to
// the gallery through itemChanged(index, track). openTrailer plays a game's trailer in it alone.
// Pictures and videos lie below the band of the close button, so that it covers none of them.
Popup {
    id: viewer
    objectName: "fullscreenViewer"
    signal itemChanged(int index, bool track)

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    // The viewer covers the window itself, opaque black, so the style's own dimming plays no part.
    background: Rectangle {
        objectName: "viewerBackground"
        color: Theme.mediaBackdrop
    }
    // The gallery's dialog backdrop, black at 95 %, beneath the viewer's own black.
    Overlay.modal: Rectangle { color: Theme.viewerBackdrop }

    function openAt(index) {
        viewerState.open(index)
        viewer.open()
    }

    function openTrailer(url) {
        viewerState.openTrailer(url)
        viewer.open()
    }

    onOpened: content.forceActiveFocus()
    onClosed: viewerState.close()

    FullscreenViewerState {
        id: viewerState
        objectName: "fullscreenViewerState"
        scope: AppScope
        onIndexChanged: (index, track) => viewer.itemChanged(index, track)
        onCloseRequested: viewer.close()
        onZoomReset: zoomView.reset()
        // As in the gallery: nothing moves unseen or while another window has the user's attention.
        held: !content.Window.active || content.Window.visibility === Window.Hidden
              || content.Window.visibility === Window.Minimized
        player: viewerVideo.player
    }

    contentItem: FocusScope {
        id: content
        focus: true
        Keys.onPressed: (event) => { event.accepted = viewerState.handleKey(event.key, event.isAutoRepeat) }

        // Where pictures and videos lie: the window below the close button's band.
        Item {
            id: mediaArea
            objectName: "viewerMediaArea"
            anchors.fill: parent
            anchors.topMargin: viewerState.showsClose ? closeButton.height + 2 * Theme.viewerEdgeMargin : 0

            // An image, in a view that pans (drag) and zooms (pinch, wheel) between 0.8 and 2.5.
            Item {
                id: zoomView
                objectName: "viewerImageView"
                anchors.fill: parent
                visible: !viewerState.currentIsVideo
                clip: true

                function reset() {
                    picture.scale = 1
                    picture.x = 0
                    picture.y = 0
                }

                Image {
                    id: picture
                    objectName: "viewerImage"
                    width: zoomView.width
                    height: zoomView.height
                    source: viewerState.currentIsVideo ? "" : viewerState.currentFullUrl
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    transformOrigin: Item.Center
                }
                Image {
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error || (picture.source == "" && !viewerState.currentIsVideo)
                    source: "qrc:/Pavlora/Ui/icons/error.svg"
                    sourceSize: Qt.size(48, 48)
                }
                PinchHandler {
                    target: picture
                    minimumScale: 0.8
                    maximumScale: 2.5
                }
                DragHandler {
                    target: picture
                }
                WheelHandler {
                    onWheel: (event) => {
                        const factor = event.angleDelta.y > 0 ? 1.1 : 1 / 1.1
                        picture.scale = Math.max(0.8, Math.min(2.5, picture.scale * factor))
                    }
                }
                TapHandler {
                    onTapped: viewerState.itemClicked()
                }
            }

            MediaPreview {
                id: viewerVideo
                objectName: "viewerVideo"
                anchors.fill: parent
                visible: viewerState.currentIsVideo
                imageUrl: viewerState.currentIsVideo ? viewerState.currentPoster : ""
                videoUrl: viewerState.currentIsVideo ? viewerState.currentUrl : ""
                autoPlay: viewerState.currentIsVideo && viewer.opened
                showControls: true
                fit: MediaPreview.Contain
                sound: true
                volume: viewerState.volume
                muted: viewerState.muted
                onVolumeChosen: (percent) => viewerState.setVolume(percent)
                onMutedChosen: (muted) => viewerState.setMuted(muted)
                fallback: Component {
                    Item {
                        Image {
                            anchors.centerIn: parent
                            source: "qrc:/Pavlora/Ui/icons/error.svg"
                            sourceSize: Qt.size(48, 48)
                        }
                    }
                }
                TapHandler {
                    enabled: viewerState.count === 1
                    onTapped: viewerState.itemClicked()
                }
            }
        }

        // Tap zones over each half, flashing towards their edge for a step.
        Item {
            objectName: "viewerPreviousZone"
            visible: viewerState.count > 1
            anchors.left: parent.left
            width: parent.width / 2
            height: parent.height
            Rectangle {
                anchors.fill: parent
                opacity: viewerState.showPrevFlash ? 0.6 : 0
                Behavior on opacity { NumberAnimation { duration: 100 } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.text }
                    GradientStop { position: 1; color: Theme.transparent }
                }
            }
            TapHandler { onTapped: viewerState.previous(true) }
        }
        Item {
            objectName: "viewerNextZone"
            visible: viewerState.count > 1
            anchors.right: parent.right
            width: parent.width / 2
            height: parent.height
            Rectangle {
                anchors.fill: parent
                opacity: viewerState.showNextFlash ? 0.6 : 0
                Behavior on opacity { NumberAnimation { duration: 100 } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.transparent }
                    GradientStop { position: 1; color: Theme.text }
                }
            }
            TapHandler { onTapped: viewerState.next(true) }
        }

        GalleryArrowButton {
            objectName: "viewerPrevious"
            Accessible.name: AppScope.texts.previous
            visible: viewerState.count > 1
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "qrc:/Pavlora/Ui/icons/chevron-left.svg"
            iconSize: 40
            padding: 10
            onClicked: viewerState.previous(true)
        }
        GalleryArrowButton {
            objectName: "viewerNext"
            Accessible.name: AppScope.texts.next
            visible: viewerState.count > 1
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "qrc:/Pavlora/Ui/icons/chevron-right.svg"
            iconSize: 40
            padding: 10
            onClicked: viewerState.next(true)
        }

        Rectangle {
            objectName: "viewerCounter"
            visible: viewerState.count > 1
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 16
            width: viewerCounterText.implicitWidth + 28
            height: viewerCounterText.implicitHeight + 12
            radius: 16
            color: Theme.controlScrim
            Text {
                id: viewerCounterText
                anchors.centerIn: parent
                text: viewerState.counterText
                color: Theme.text
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }

        GalleryArrowButton {
            id: closeButton
            objectName: "viewerClose"
            Accessible.name: AppScope.texts.close
            visible: viewerState.showsClose
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: Theme.viewerEdgeMargin
            iconSource: "qrc:/Pavlora/Ui/icons/close.svg"
            iconSize: 28
            padding: 8
            onClicked: viewer.close()
        }

        // A dark pill behind the dots keeps them readable over a bright picture or video.
        Rectangle {
            visible: viewerDots.visible
            anchors.centerIn: viewerDots
            width: viewerDots.width + 16
            height: viewerDots.height + 12
            radius: height / 2
            color: Theme.controlScrim
        }

        Row {
            id: viewerDots
            objectName: "viewerDots"
            visible: viewerState.count > 1
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            // Over a video the dots stand above its controls bar, so a press on the seek bar
            // never lands on a dot.
            anchors.bottomMargin: viewerState.currentIsVideo ? 24 + Theme.videoControlsHeight : 24
            Repeater {
                model: viewerState.count > 1 ? viewerState.count : 0
                Item {
                    width: viewerDot.width + 8
                    height: 8
                    Rectangle {
                        id: viewerDot
                        anchors.centerIn: parent
                        readonly property bool current: index === viewerState.currentIndex
                        width: current ? 12 : 8
                        height: 8
                        radius: 4
                        color: current ? Theme.text : Theme.inactiveDot
                        Behavior on width { NumberAnimation { duration: 200 } }
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                    TapHandler { onTapped: viewerState.chooseDot(index) }
                }
            }
        }
    }
}
