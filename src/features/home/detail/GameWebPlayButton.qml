import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui

// The browser button: plays the game's web version in the external browser.
Button {
    icon.source: "qrc:/Pavlora/Ui/icons/browser.svg"
    icon.width: 20
    icon.height: 20
    icon.color: Theme.text
    text: AppScope.texts.browser
    Accessible.name: text
    font.pixelSize: 18
    font.bold: true
    leftPadding: 24
    rightPadding: 24
    topPadding: 20
    bottomPadding: 20
    Material.background: Theme.webPlayButton
    Material.foreground: Theme.text
}
