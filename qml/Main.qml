import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The launcher's window: the home screen, pages opened over it, and the transient messages.
// Shown by the window manager once start-up has placed it.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    width: 1280
    height: 800
    minimumWidth: 896
    minimumHeight: 504
    visible: false
    title: "Pavlora Launcher"
    color: "#1E1E1E"

    Material.theme: Material.Dark
    Material.accent: "#2196F3"
    Material.primary: "#2196F3"

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        initialItem: HomeScreen {
            onOpenSettings: {
                if (settingsPage.status === Component.Error || !pages.push(settingsPage))
                    app.viewFailed("SettingsScreen", settingsPage.errorString())
            }
        }
    }

    Component {
        id: settingsPage
        SettingsScreen {
            onBack: pages.pop()
        }
    }

    TransientMessageHost {
        anchors.fill: parent
        messages: app.messages
    }
}
