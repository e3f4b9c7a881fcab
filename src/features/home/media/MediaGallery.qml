import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// The media gallery: the selected screenshot or video large in a 16:9 frame,
// arrows and a counter on hover, the countdown bar of the automatic advance, the dots and the
// thumbnail strip; a click, Enter or Space opens the full-screen viewer.
FocusScope {
    id: gallery
    objectName: "mediaGallery"

    implicitHeight: column.implicitHeight
    activeFocusOnTab: gallery.count > 0
    readonly property int count: galleryState.count

    Accessible.role: Accessible.Grouping
    Accessible.name: galleryState.count === 0 ? AppScope.texts.noMediaAvailable
                     : galleryState.displayedIsVideo ? AppScope.texts.videoPosition(galleryState.currentIndex + 1, galleryState.count)
                     : AppScope.texts.screenshotPosition(galleryState.currentIndex + 1, galleryState.count)

    MediaGalleryState {
        id: galleryState
        objectName: "mediaGalleryState"
        scope: AppScope
        onScrollToThumbnail: (index) => gallery.scrollStrip(index)
        onFullscreenRequested: (index) => viewer.openAt(index)
        // Nothing moves unseen or while another window has the user's attention.
        held: !gallery.Window.active || gallery.Window.visibility === Window.Hidden
              || gallery.Window.visibility === Window.Minimized
    }

    Component.onCompleted: if (galleryState.count > 0) gallery.forceActiveFocus()

    // The gallery holds the keyboard from its first showing: the ring says so.
    FocusRing { objectName: "galleryFocusRing" }

    Keys.onPressed: (event) => { event.accepted = galleryState.handleKey(event.key, event.isAutoRepeat) }

    // The strip moves only on request, to centre a thumbnail, over 300 ms.
    function scrollStrip(index) {
        if (!strip.visible)
            return
        const maxOffset = Math.max(0, strip.contentWidth - strip.width)
        stripAnimation.stop()
        stripAnimation.to = galleryState.scrollTarget(index, strip.width, maxOffset)
        stripAnimation.start()
    }

    NumberAnimation {
        id: stripAnimation
        target: strip
        property: "contentX"
        duration: 300
        easing.type: Easing.InOutQuad
    }

    Column {
        id: column
        width: gallery.width
        spacing: 0

        Item {
            id: frame
            objectName: "galleryFrame"
            width: parent.width
            height: width * 9 / 16
            clip: true

            Rectangle {
                anchors.fill: parent
                color: Theme.mediaBackdrop
            }

            Label {
                objectName: "noMediaText"
                anchors.centerIn: parent
                visible: galleryState.count === 0
                text: AppScope.texts.noMediaAvailable
                color: Theme.text
            }

            MediaPreview {
                objectName: "galleryPreview"
                anchors.fill: parent
                visible: galleryState.count > 0
                imageUrl: galleryState.displayedImageUrl
                videoUrl: galleryState.displayedVideoUrl
                autoPlay: galleryState.displayedIsVideo
                fit: MediaPreview.Contain
                fallback: Component {
                    Item {
                        Image {
                            anchors.centerIn: parent
                            source: "qrc:/Pavlora/Ui/icons/error.svg"
                            sourceSize: Qt.size(48, 48)
                        }
                    }
                }
            }

            HoverHandler {
                onHoveredChanged: galleryState.hovering = hovered
            }
            TapHandler {
                enabled: galleryState.count > 0
                onTapped: galleryState.openFullscreen()
            }

            GalleryArrowButton {
                objectName: "galleryPrevious"
                Accessible.name: AppScope.texts.previous
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: galleryState.count > 1
                shown: galleryState.hovering
                iconSource: "qrc:/Pavlora/Ui/icons/chevron-left.svg"
                iconSize: 36
                padding: 8
                onClicked: galleryState.previous()
            }

            GalleryArrowButton {
                objectName: "galleryNext"
                Accessible.name: AppScope.texts.next
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: galleryState.count > 1
                shown: galleryState.hovering
                iconSource: "qrc:/Pavlora/Ui/icons/chevron-right.svg"
                iconSize: 36
                padding: 8
                onClicked: galleryState.next()
            }

            Rectangle {
                objectName: "galleryCounter"
                visible: galleryState.count > 1
                opacity: galleryState.hovering ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                width: counterText.implicitWidth + 20
                height: counterText.implicitHeight + 8
                radius: 12
                color: Theme.controlScrim
                Text {
                    id: counterText
                    anchors.centerIn: parent
                    text: galleryState.counterText
                    color: Theme.text
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
            }

            // The countdown to the next automatic step: full at the start, empty after 5 seconds,
            // moving in the state's few steps a second.
            Item {
                id: countdownBar
                objectName: "galleryProgress"
                visible: galleryState.autoPlaying && galleryState.count > 1
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 3
                Rectangle {
                    objectName: "galleryProgressFill"
                    width: parent.width * galleryState.countdown
                    height: parent.height
                    color: Theme.inactiveDot
                }
            }
        }

        Item {
            visible: galleryState.count > 1
            width: 1
            height: 8
        }

        Row {
            objectName: "galleryDots"
            visible: galleryState.count > 1
            anchors.horizontalCenter: parent.horizontalCenter
            Repeater {
                model: galleryState.count > 1 ? galleryState.count : 0
                Item {
                    width: dot.width + 6
                    height: 6
                    Rectangle {
                        id: dot
                        anchors.centerIn: parent
                        readonly property bool current: index === galleryState.currentIndex
                        width: current ? 10 : 6
                        height: 6
                        radius: 3
                        color: current ? Theme.text : Theme.inactiveDot
                        Behavior on width { NumberAnimation { duration: 200 } }
                        Behavior on color { ColorAnimation { duration: 200 } }
                    }
                    TapHandler { onTapped: galleryState.choose(index) }
                }
            }
        }

        Item {
            visible: galleryState.count > 1
            width: 1
            height: 8
        }

        ListView {
            id: strip
            objectName: "thumbnailStrip"
            visible: galleryState.count > 1
            width: parent.width
            height: 100
            orientation: ListView.Horizontal
            spacing: 10
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: false
            // Showing another game keeps the strip where it was (as far as the new strip reaches):
            // a new model would put it back at its start, so the offset is kept across it.
            readonly property var items: galleryState.count > 1 ? galleryState.items : []
            property real keptOffset: 0
            property bool replacing: false
            onContentXChanged: if (!replacing) keptOffset = contentX
            onItemsChanged: {
                replacing = true
                model = items
                contentX = Math.min(keptOffset, Math.max(0, items.length * 152 - 10 - width))
                replacing = false
                keptOffset = contentX
            }
            Component.onCompleted: model = items
            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AlwaysOn
                Accessible.name: AppScope.texts.thumbnails
            }
            delegate: Item {
                objectName: "thumbnail_" + index
                Accessible.role: Accessible.Button
                Accessible.name: modelData.isVideo ? AppScope.texts.videoPosition(index + 1, galleryState.count)
                                                   : AppScope.texts.screenshotPosition(index + 1, galleryState.count)
                Accessible.selected: framed
                Accessible.onPressAction: galleryState.choose(index)
                width: 142
                height: 80
                readonly property bool framed: modelData.id === galleryState.displayedId

                Rectangle {
                    anchors.fill: parent
                    color: modelData.isVideo || modelData.thumbnailUrl === "" ? (modelData.isVideo ? Theme.thumbnailPlaceholder : Theme.emptyThumbnail)
                                                                              : Theme.transparent
                }
                MediaPreview {
                    anchors.fill: parent
                    visible: modelData.isVideo
                    imageUrl: modelData.isVideo ? modelData.poster : ""
                    fit: MediaPreview.Cover
                }
                Image {
                    id: thumbnailImage
                    anchors.fill: parent
                    visible: !modelData.isVideo && modelData.thumbnailUrl !== ""
                    source: visible ? modelData.thumbnailUrl : ""
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 284
                }
                Rectangle {
                    anchors.fill: parent
                    visible: thumbnailImage.visible && thumbnailImage.status === Image.Error
                    color: Theme.thumbnailPlaceholder
                    Image {
                        anchors.centerIn: parent
                        source: "qrc:/Pavlora/Ui/icons/broken-image.svg"
                        sourceSize: Qt.size(32, 32)
                    }
                }
                // The play marker on a dark disc, so that it shows on a bright poster too.
                Rectangle {
                    objectName: "thumbnailPlayMarker"
                    anchors.centerIn: parent
                    visible: modelData.isVideo
                    width: 44
                    height: 44
                    radius: 22
                    color: Theme.controlScrim
                    Image {
                        anchors.centerIn: parent
                        source: "qrc:/Pavlora/Ui/icons/play.svg"
                        sourceSize: Qt.size(32, 32)
                        opacity: 0.7
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: parent.framed
                    color: Theme.transparent
                    border.color: Theme.text
                    border.width: 2
                }
                TapHandler { onTapped: galleryState.choose(index) }
            }
        }
    }

    FullscreenViewer {
        id: viewer
        onItemChanged: (index, track) => galleryState.viewerIndexChanged(index, track)
    }
}
