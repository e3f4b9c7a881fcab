import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pavlora.Ui
import Pavlora.Settings

// The settings section on downloads: the choice of a download speed limit, which applies to a
// running download at once.
SettingsSection {
    objectName: "downloadSpeedSection"
    title: AppScope.texts.downloadsSection
    headingObjectName: "downloadsHeading"

    DownloadSpeedLimitState {
        id: speed
        scope: AppScope
    }

    RowLayout {
        spacing: Theme.settingsRowSpacing
        Label {
            objectName: "speedLimitLabel"
            text: AppScope.texts.downloadSpeedLimit
        }
        ComboBox {
            objectName: "speedLimitChoice"
            FocusRing { }
            focusPolicy: Qt.StrongFocus
            model: speed.choices
            currentIndex: speed.currentIndex
            Layout.preferredWidth: Theme.settingsChoiceWidth
            Accessible.name: AppScope.texts.downloadSpeedLimit + ": " + displayText
            onActivated: index => speed.choose(index)
        }
    }
}
