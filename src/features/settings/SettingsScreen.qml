import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Pavlora.Ui
import Pavlora.Settings

// The settings page: the games folder and its change (with the move's progress over the page), the
// download speed limit, the interface language, starting with the system and what closing the
// window does, the image cache and the launcher's version and updates, each a section. It stands on
// the same dark surface as the home screen; the back control, Escape and Alt+Left return to it.
Page {
    id: page
    objectName: "settingsScreen"
    signal back()

    background: Rectangle { color: Theme.surface }

    Shortcut {
        objectName: "backShortcut"
        sequences: ["Escape", "Alt+Left"]
        // The folder picker and the cache's question take Escape for themselves while open.
        enabled: !folderDialog.visible && !clearCacheDialog.visible
        onActivated: page.back()
        // Where the platform also gives a key of its own to the same sequence.
        onActivatedAmbiguously: page.back()
    }

    SettingsScreenState {
        id: settings
        scope: AppScope
    }

    Component.onDestruction: settings.pageClosed()

    Connections {
        target: page.Window.window
        function onFrameSwapped() { settings.firstFrameDrawn() }
    }

    header: ToolBar {
        Material.background: Theme.raisedSurface
        Material.foreground: Theme.text
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                id: backButton
                objectName: "backButton"
                FocusRing { }
                icon.source: "qrc:/Pavlora/Ui/icons/arrow-back.svg"
                icon.color: Theme.text
                focusPolicy: Qt.StrongFocus
                Accessible.name: AppScope.texts.back
                // In the title bar after the title, level with the button: below the button lies
                // the page's heading, and there is no room above it.
                ToolTip {
                    objectName: "backTooltip"
                    visible: backButton.hovered || backButton.visualFocus
                    text: AppScope.texts.back
                    x: pageTitle.x + pageTitle.contentWidth + Theme.tooltipGap - backButton.x
                    y: (backButton.height - height) / 2
                }
                onClicked: page.back()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Label {
                id: pageTitle
                objectName: "settingsTitle"
                text: AppScope.texts.settingsTitle
                font.pixelSize: 20
                topPadding: 16
                bottomPadding: 16
                Layout.fillWidth: true
                Accessible.name: text
                TapHandler { onTapped: settings.handleTitleClick() }
            }
        }
    }

    // The sections, one below the other, scrolled when the window is too low for all of them; the
    // control that takes the keyboard is scrolled into view.
    Flickable {
        id: flick
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.implicitHeight + 2 * Theme.settingsMargin
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: sections
            x: Theme.settingsMargin
            y: Theme.settingsMargin
            width: Math.min(flick.width - 2 * Theme.settingsMargin, Theme.settingsColumnMaximumWidth)
            spacing: Theme.settingsSectionSpacing

            SettingsSection {
                title: AppScope.texts.gameInstallationFolder
                headingObjectName: "folderHeading"

                BusyIndicator {
                    visible: settings.pathLoading
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }

                Label {
                    objectName: "pathError"
                    visible: settings.pathError !== ""
                    text: settings.pathError
                    textFormat: Text.PlainText
                    color: Theme.errorText
                }

                RowLayout {
                    visible: !settings.pathLoading && settings.pathError === ""
                    spacing: Theme.settingsRowSpacing
                    Layout.fillWidth: true
                    Frame {
                        Layout.fillWidth: true
                        Label {
                            objectName: "folderPath"
                            anchors.fill: parent
                            text: settings.path
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Accessible.name: AppScope.texts.gameInstallationFolder + ": " + settings.path
                        }
                    }
                    Button {
                        objectName: "changeFolderButton"
                        FocusRing { }
                        text: AppScope.texts.changeFolder
                        Accessible.name: text
                        enabled: !settings.moving
                        highlighted: true
                        // The page opens with the keyboard on its first action.
                        focus: true
                        onClicked: page.chooseFolder()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
            }

            DownloadSpeedSection { }

            SettingsSection {
                title: AppScope.texts.languageHeading
                headingObjectName: "languageHeading"

                LanguageSectionState {
                    id: languageSection
                    scope: AppScope
                }

                ComboBox {
                    id: languageBox
                    objectName: "languageBox"
                    FocusRing { }
                    Layout.preferredWidth: Theme.settingsChoiceWidth
                    focusPolicy: Qt.StrongFocus
                    // A model of its own length: a new language changes the texts, never the
                    // model, which would set the box back to its first choice.
                    model: 3
                    function label(choice) {
                        switch (choice) {
                        case 1: return AppScope.texts.languageEnglish
                        case 2: return AppScope.texts.languagePortuguese
                        default: return AppScope.texts.languageSystem
                        }
                    }
                    displayText: label(currentIndex)
                    delegate: MenuItem {
                        required property int index
                        width: languageBox.width
                        text: languageBox.label(index)
                        highlighted: languageBox.highlightedIndex === index
                    }
                    currentIndex: languageSection.languageIndex
                    Accessible.name: AppScope.texts.languageHeading + ": " + displayText
                    onActivated: index => languageSection.chooseLanguage(index)
                }
            }

            SettingsSection {
                title: AppScope.texts.startAndCloseHeading
                headingObjectName: "startAndCloseHeading"

                StartAndCloseSectionState {
                    id: startAndClose
                    scope: AppScope
                }

                Switch {
                    id: autostartSwitch
                    objectName: "autostartSwitch"
                    FocusRing { }
                    Layout.fillWidth: true
                    text: AppScope.texts.startWithSystem
                    Accessible.name: text
                    checked: startAndClose.startsWithSystem
                    enabled: !startAndClose.autostartBusy
                    // The switch shows what the system reads back, not what was asked.
                    onToggled: {
                        startAndClose.setStartsWithSystem(checked)
                        checked = Qt.binding(() => startAndClose.startsWithSystem)
                    }
                    Keys.onReturnPressed: { toggle(); toggled() }
                    Keys.onEnterPressed: { toggle(); toggled() }
                }

                Label {
                    objectName: "closeHeading"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: AppScope.texts.closeHeading
                }

                ComboBox {
                    id: closeBox
                    objectName: "closeBox"
                    FocusRing { }
                    Layout.preferredWidth: Theme.settingsChoiceWidth
                    focusPolicy: Qt.StrongFocus
                    model: 2
                    function label(choice) {
                        return choice === 0 ? AppScope.texts.closeHideToTray : AppScope.texts.closeQuit
                    }
                    displayText: label(currentIndex)
                    delegate: MenuItem {
                        required property int index
                        width: closeBox.width
                        text: closeBox.label(index)
                        highlighted: closeBox.highlightedIndex === index
                    }
                    currentIndex: startAndClose.closeIndex
                    enabled: startAndClose.trayAvailable
                    Accessible.name: AppScope.texts.closeHeading + ": " + displayText
                    onActivated: index => startAndClose.chooseClose(index)
                }

                Label {
                    objectName: "closeWithoutTray"
                    visible: !startAndClose.trayAvailable
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: Theme.secondaryText
                    text: AppScope.texts.closeWithoutTray
                }
            }

            SettingsSection {
                title: AppScope.texts.imageCacheHeading
                headingObjectName: "imageCacheHeading"

                ImageCacheSectionState {
                    id: imageCache
                    objectName: "imageCacheState"
                    scope: AppScope
                }

                RowLayout {
                    spacing: Theme.settingsRowSpacing
                    Layout.fillWidth: true
                    Label {
                        objectName: "imageCacheSize"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: imageCache.imageCacheText
                        Accessible.name: text
                    }
                    Button {
                        objectName: "clearImageCacheButton"
                        FocusRing { }
                        text: AppScope.texts.clearImageCache
                        Accessible.name: text
                        enabled: !imageCache.clearing && imageCache.imageCacheBytes > 0
                        onClicked: clearCacheDialog.open()
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                    }
                }
            }

            SettingsSection {
                title: AppScope.texts.aboutHeading
                headingObjectName: "aboutHeading"

                AboutSectionState {
                    id: about
                    scope: AppScope
                }

                Label {
                    objectName: "launcherVersion"
                    text: about.versionText
                    Accessible.name: text
                }
                Label {
                    objectName: "updateChannelLabel"
                    text: about.channelText
                    Accessible.name: text
                }
                RowLayout {
                    spacing: Theme.settingsRowSpacing
                    Layout.fillWidth: true
                    BusyIndicator {
                        visible: about.updateState === 1
                        running: visible
                        Layout.preferredWidth: Theme.settingsBusySize
                        Layout.preferredHeight: Theme.settingsBusySize
                    }
                    Label {
                        objectName: "updateStatus"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        color: about.updateState === 4 ? Theme.errorText : Theme.text
                        text: about.updateText
                        Accessible.name: text
                    }
                }
                Label {
                    objectName: "updateError"
                    visible: about.updateState === 4 && about.updateError !== ""
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.settingsDetailTextSize
                    color: Theme.secondaryText
                    text: about.updateError
                    textFormat: Text.PlainText
                }
                Button {
                    objectName: "checkUpdatesButton"
                    FocusRing { }
                    text: AppScope.texts.checkForUpdates
                    Accessible.name: text
                    enabled: about.updateState !== 1
                    onClicked: about.startUpdateCheck()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                }
            }
        }
    }

    // Whatever takes the keyboard on the page is scrolled into view.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            const focused = page.Window.activeFocusItem
            if (!focused || !page.isInside(focused, sections))
                return
            const top = focused.mapToItem(flick.contentItem, 0, 0).y - Theme.settingsMargin
            const bottom = top + focused.height + 2 * Theme.settingsMargin
            if (top < flick.contentY)
                flick.contentY = Math.max(0, top)
            else if (bottom > flick.contentY + flick.height)
                flick.contentY = Math.min(flick.contentHeight - flick.height, bottom - flick.height)
        }
    }

    function isInside(item, ancestor) {
        for (let at = item; at; at = at.parent) {
            if (at === ancestor)
                return true
        }
        return false
    }

    Dialog {
        id: clearCacheDialog
        objectName: "clearImageCacheDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Theme.settingsDialogWidth
        modal: true
        title: AppScope.texts.imageCacheHeading
        Material.theme: Material.Dark
        Overlay.modal: Rectangle { color: Theme.modalDim }
        // The keyboard starts on the answer that removes nothing.
        onOpened: cacheCancelButton.forceActiveFocus()

        Label {
            objectName: "clearImageCacheQuestion"
            width: clearCacheDialog.availableWidth
            wrapMode: Text.Wrap
            text: AppScope.texts.clearImageCacheQuestion
        }

        footer: DialogButtonBox {
            Button {
                id: cacheCancelButton
                objectName: "clearImageCacheCancel"
                FocusRing { }
                flat: true
                text: AppScope.texts.cancel
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                objectName: "clearImageCacheConfirm"
                FocusRing { }
                text: AppScope.texts.clearImageCacheConfirm
                Accessible.name: text
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }

        onAccepted: imageCache.confirmClearImageCache()
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        // It opens in the current games folder.
        currentFolder: settings.folderUrl
        onAccepted: settings.folderChosen(selectedFolder)
    }

    // Opens the folder picker; a picker that cannot be shown (its implementation failed to load)
    // is reported instead of the button doing nothing.
    function chooseFolder() {
        folderDialog.open()
        if (!folderDialog.visible)
            AppScope.viewFailed("FolderDialog", "the folder dialog could not be shown")
    }

    Rectangle {
        objectName: "moveOverlay"
        anchors.fill: parent
        visible: settings.moving
        color: Theme.blockingVeil
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 64, 480)
            spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
            Label {
                objectName: "moveGameLine"
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: settings.gameLine
                textFormat: Text.PlainText
            }
            Label {
                objectName: "moveFileLine"
                visible: settings.fileLine !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: Theme.text
                text: settings.fileLine
                textFormat: Text.PlainText
            }
            ProgressBar {
                visible: settings.fileLine !== ""
                width: parent.width
                value: settings.fileProgress
            }
            Label {
                objectName: "movePercent"
                visible: settings.fileLine !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: settings.percentText
            }
            Label {
                objectName: "movePreparing"
                visible: settings.fileLine === "" && settings.preparing
                anchors.horizontalCenter: parent.horizontalCenter
                color: Theme.text
                text: AppScope.texts.preparingFiles
            }
        }
    }
}
