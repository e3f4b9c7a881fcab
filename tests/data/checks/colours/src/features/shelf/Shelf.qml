import QtQuick
import Pavlora.Ui

Rectangle {
    color: Theme.surface
    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5)
    Rectangle { color: "#FF5252" }
    Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }
    Rectangle { border.color: "white" }
    Text { text: "#1 of 3"; textFormat: Text.PlainText }
}
