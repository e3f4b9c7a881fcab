pragma Singleton
import QtQuick
import Pavlora.Ui

// The launcher's colours and the few sizes that several views share: one dark surface for every
// screen, dark veils and tooltips, and the markers of the game cards. No other QML file writes a
// colour. The colours that C++ paints with as well (the action button, the synopsis) are written
// once, in ThemeColors, and read from there.
QtObject {
    // The surface of the home and settings screens and of the window itself.
    readonly property color surface: "#1E1E1E"
    // The game list's pane and the settings title bar, a step above the surface.
    readonly property color raisedSurface: "#252526"
    readonly property color divider: "#3C3C3C"
    readonly property color accent: ThemeColors.accent
    readonly property color redAccent: ThemeColors.errorAccent
    readonly property color errorText: "#EF5350"
    readonly property color offlineBar: "#E65100"
    readonly property color cardFallback: "#303030"
    readonly property color progressTrack: "#424242"
    readonly property color disabledButton: ThemeColors.disabled
    // What a modal dialog lays over the screen below it: black, so a dark screen stays dark.
    readonly property color modalDim: Qt.rgba(0, 0, 0, 0.6)
    // The veil of a blocking overlay (shutting down, moving the games folder).
    readonly property color blockingVeil: Qt.rgba(0, 0, 0, 0.7)
    // Text and icons on the dark surfaces, and the two quieter steps below it.
    readonly property color text: ThemeColors.text
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.7)
    readonly property color hintText: Qt.rgba(1, 1, 1, 0.54)
    // The label of a metadata item, above its value.
    readonly property color metadataLabel: "#A0A0A0"
    readonly property color tagChip: "#404040"
    readonly property color webPlayButton: "#6A1B9A"
    // What lets the layer below show through: unfilled frames, the ends of gradients.
    readonly property color transparent: "transparent"
    // The shade at the bottom of a game card, under its title.
    readonly property color cardShade: Qt.rgba(0, 0, 0, 0.8)

    // Media: behind a video or an image that does not fill its box, the full-screen viewer's
    // backdrop, the round buttons and the bar over a picture, the dots of the pictures not shown.
    readonly property color mediaBackdrop: "black"
    readonly property color viewerBackdrop: Qt.rgba(0, 0, 0, 0.95)
    readonly property color controlScrim: Qt.rgba(0, 0, 0, 0.54)
    readonly property color videoControlsBar: "#99000000"
    readonly property color inactiveDot: Qt.rgba(1, 1, 1, 0.3)
    // The full-screen viewer's controls keep this far from the window's edges; its pictures and
    // videos lie below the band of its close button.
    readonly property int viewerEdgeMargin: 16
    // The bar of a video's controls, its icons, its volume slider and its time text.
    readonly property int videoControlsHeight: 44
    readonly property int videoControlIconSize: 24
    readonly property int volumeSliderWidth: 96
    readonly property int videoTimeTextSize: 13
    // A thumbnail without a picture: a video's (before its poster) or one whose image failed, and
    // an image's with no address.
    readonly property color thumbnailPlaceholder: "#424242"
    readonly property color emptyThumbnail: "#212121"

    // The transient messages at the bottom of the window, by kind.
    readonly property color messageBackground: "#323232"
    readonly property color errorMessageBackground: "#C62828"
    readonly property color successMessageBackground: "#2E7D32"

    readonly property color tooltipBackground: "#424242"
    readonly property color tooltipText: "#FFFFFF"
    // Between a tooltip placed beside a text and that text.
    readonly property int tooltipGap: 12
    // The ring around the control that has the keyboard focus: the accent, two pixels wide,
    // just outside the control.
    readonly property color focusRing: ThemeColors.accent
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 2
    readonly property int focusRingRadius: 6
    // The frame of the game card that has the keyboard focus.
    readonly property color focusFrame: "#FFFFFF"
    readonly property int focusFrameWidth: 2

    // The status markers of the game cards.
    readonly property color installedMarker: ThemeColors.playAccent
    readonly property color downloadingMarker: ThemeColors.downloadAccent
    readonly property color updateMarker: ThemeColors.accent
    readonly property color runningMarker: "#43A047"
    readonly property real markerOpacity: 0.85

    // The main action button's least width: "DOWNLOAD", "PLAY" and "UPDATE" take the same room, so
    // the button keeps its size when the game's status changes.
    readonly property int actionButtonMinimumWidth: 180
    // The arrow buttons that move a queued download up or down.
    readonly property int queueButtonSize: 40
    // The room a download's progress display takes in the detail header (Cancel, a gap, the bar).
    readonly property int progressDisplayWidth: 320
    // The least width the detail header keeps for the title beside the actions; with less, the
    // actions go below the title instead.
    readonly property int titleMinimumWidth: 260

    // The space kept at the bottom of the game list for the version text, and the part of its
    // width that the version text takes (the task line keeps out of it).
    readonly property int versionStripHeight: 40
    readonly property int versionTextRoom: 96
    // The game list's filter bar and its row of the games played last.
    readonly property int filterBarHeight: 40
    readonly property int recentTileWidth: 64
    readonly property int recentTileHeight: 86

    // The settings page: the room around and between its sections, its headings, the widest its
    // column grows and the width of its choice boxes.
    readonly property int settingsMargin: 24
    readonly property int settingsSectionSpacing: 28
    readonly property int settingsRowSpacing: 12
    readonly property int settingsHeadingSize: 16
    readonly property int settingsColumnMaximumWidth: 720
    readonly property int settingsChoiceWidth: 300
    // The busy indicator beside a line of text, the smaller line of a failure's technical text,
    // and the width of the page's question dialog.
    readonly property int settingsBusySize: 32
    readonly property int settingsDetailTextSize: 12
    readonly property int settingsDialogWidth: 480
}
