import QtQuick
import Pavlora.Ui

// The keyboard's place on a control: a ring in the accent around the control it is placed in,
// shown while that control has the focus from the keyboard (a click does not show it).
Rectangle {
    // The control the ring belongs to; its parent unless told otherwise.
    property Item control: parent
    readonly property bool keyboardFocus: control
        && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)

    objectName: "focusRing"
    anchors.fill: control
    anchors.margins: -Theme.focusRingGap
    visible: keyboardFocus
    z: 100
    radius: Theme.focusRingRadius
    color: Theme.transparent
    border.width: Theme.focusRingWidth
    border.color: Theme.focusRing
    Accessible.ignored: true
}
