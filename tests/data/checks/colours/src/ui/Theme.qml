pragma Singleton
import QtQuick

// The theme itself holds colours.
QtObject {
    readonly property color surface: "#1E1E1E"
    readonly property color veil: Qt.rgba(0, 0, 0, 0.6)
}
