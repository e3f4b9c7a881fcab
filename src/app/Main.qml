import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui
import Pavlora.Home
import Pavlora.Settings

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
    color: Theme.surface

    Material.theme: Material.Dark
    Material.accent: Theme.accent
    Material.primary: Theme.accent
    // Material draws button labels in capitals; every label in the window (pages, dialogs, menus
    // and tooltips inherit the window's font) reads as the text table writes it.
    font.capitalization: Font.MixedCase

    StackView {
        id: pages
        objectName: "pages"
        anchors.fill: parent
        // The page on top has the keyboard; the home screen gets back what it had when a page closes.
        focus: true
        onCurrentItemChanged: if (currentItem) currentItem.forceActiveFocus()
        initialItem: homePage
    }

    // The home screen is built while the first frame is drawn and shown a moment later, so that
    // the window appears without waiting for it; until the catalogue is there it would only show
    // its loading view anyway. The loader is a focus scope that hands its focus to the screen.
    Loader {
        id: homePage
        objectName: "homePage"
        asynchronous: true
        focus: true
        sourceComponent: HomeScreen {
            focus: true
            onOpenSettings: {
                if (settingsPage.status === Component.Error || !pages.push(settingsPage))
                    AppScope.viewFailed("SettingsScreen", settingsPage.errorString())
            }
        }
        onStatusChanged: if (status === Loader.Error) AppScope.viewFailed("HomeScreen", "the home screen could not be built")
    }

    Component {
        id: settingsPage
        SettingsScreen {
            onBack: pages.pop()
        }
    }

    TransientMessageHost {
        anchors.fill: parent
        messages: AppScope.messages
    }
}
