import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1280
    height: 800
    minimumWidth: 896
    minimumHeight: 504
    visible: true
    title: "Pavlora Launcher"
}
