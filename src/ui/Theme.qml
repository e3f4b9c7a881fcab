pragma Singleton
import QtQuick

// The launcher's colours and the few sizes that several views share: one dark surface for every
// screen, dark veils and tooltips, and the markers of the game cards.
QtObject {
    // The surface of the home and settings screens and of the window itself.
    readonly property color surface: "#1E1E1E"
    // The game list's pane and the settings title bar, a step above the surface.
    readonly property color raisedSurface: "#252526"
    readonly property color divider: "#3C3C3C"
    readonly property color accent: "#2196F3"
    readonly property color redAccent: "#FF5252"
    readonly property color errorText: "#EF5350"
    readonly property color offlineBar: "#E65100"
    readonly property color cardFallback: "#303030"
    readonly property color progressTrack: "#424242"
    readonly property color disabledButton: "#757575"
    // What a modal dialog lays over the screen below it: black, so a dark screen stays dark.
    readonly property color modalDim: Qt.rgba(0, 0, 0, 0.6)
    // The veil of a blocking overlay (shutting down, moving the games folder).
    readonly property color blockingVeil: Qt.rgba(0, 0, 0, 0.7)
    readonly property color tooltipBackground: "#424242"
    readonly property color tooltipText: "#FFFFFF"
    // The frame of the game card that has the keyboard focus.
    readonly property color focusFrame: "#FFFFFF"
    readonly property int focusFrameWidth: 2

    // The status markers of the game cards.
    readonly property color installedMarker: "#00897B"
    readonly property color downloadingMarker: "#009688"
    readonly property color updateMarker: "#2196F3"
    readonly property color runningMarker: "#43A047"
    readonly property real markerOpacity: 0.85

    // The main action button's least width: "DOWNLOAD", "PLAY" and "UPDATE" take the same room, so
    // the button keeps its size when the game's status changes.
    readonly property int actionButtonMinimumWidth: 180

    // The space kept at the bottom of the game list for the version text.
    readonly property int versionStripHeight: 40
}
