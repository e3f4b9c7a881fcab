import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui

// The shared transient message: one at a time at the bottom of the window, red for a failure,
// green for a success.
Item {
    id: host
    property TransientMessages messages

    Rectangle {
        objectName: "transientMessage"
        visible: host.messages !== null && host.messages.showing
        Accessible.role: Accessible.AlertMessage
        Accessible.name: host.messages ? host.messages.text : ""
        Accessible.description: host.messages ? host.messages.detail : ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 48, Math.max(320, label.implicitWidth + 48, detailLabel.implicitWidth + 48))
        height: lines.implicitHeight + 28
        radius: 4
        color: !host.messages ? Theme.messageBackground
               : host.messages.kind === TransientMessages.Error ? Theme.errorMessageBackground
               : host.messages.kind === TransientMessages.Success ? Theme.successMessageBackground : Theme.messageBackground

        Column {
            id: lines
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 4
            Label {
                id: label
                objectName: "transientMessageText"
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.text
                text: host.messages ? host.messages.text : ""
                textFormat: Text.PlainText
            }
            // The technical text, smaller and quieter, below the plain sentence.
            Label {
                id: detailLabel
                objectName: "transientMessageDetail"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                color: Theme.secondaryText
                font.pixelSize: 12
                text: host.messages ? host.messages.detail : ""
                textFormat: Text.PlainText
            }
        }

        MouseArea {
            anchors.fill: parent
            onClicked: host.messages.dismiss()
        }
    }
}
