import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Pavlora.Ui
import Pavlora.Home

// The filter bar above the game list: which games it shows (each choice with its count) and the
// order they come in, one above the other so that a long choice is read whole. Both are reached
// with Tab and changed with the arrows, as any combo box.
ColumnLayout {
    id: bar
    objectName: "libraryFilterBar"
    required property GameListState list
    spacing: 4

    ComboBox {
        id: showBox
        objectName: "filterBox"
        FocusRing { }
        Layout.fillWidth: true
        implicitHeight: Theme.filterBarHeight
        font.pixelSize: 12
        focusPolicy: Qt.StrongFocus
        // A model of its own length: the counts change the texts, never the model, which would
        // set the box back to its first choice.
        model: 4
        function label(choice) {
            switch (choice) {
            case 1: return AppScope.texts.filterWithCount(AppScope.texts.filterInstalled, bar.list.countInstalled)
            case 2: return AppScope.texts.filterWithCount(AppScope.texts.filterNotInstalled, bar.list.countNotInstalled)
            case 3: return AppScope.texts.filterWithCount(AppScope.texts.filterUpdateAvailable, bar.list.countUpdateAvailable)
            default: return AppScope.texts.filterWithCount(AppScope.texts.filterAll, bar.list.countAll)
            }
        }
        displayText: label(currentIndex)
        delegate: MenuItem {
            required property int index
            width: showBox.width
            text: showBox.label(index)
            font.pixelSize: 12
            highlighted: showBox.highlightedIndex === index
        }
        currentIndex: bar.list.show
        Accessible.name: AppScope.texts.showGames
        ToolTip.visible: hovered
        ToolTip.text: AppScope.texts.showGames
        onActivated: (index) => bar.list.setShow(index)
    }

    ComboBox {
        id: sortBox
        objectName: "sortBox"
        FocusRing { }
        Layout.fillWidth: true
        implicitHeight: Theme.filterBarHeight
        font.pixelSize: 12
        focusPolicy: Qt.StrongFocus
        model: [AppScope.texts.sortCatalogue, AppScope.texts.sortName, AppScope.texts.sortRecentlyPlayed,
                AppScope.texts.sortPlaytime]
        currentIndex: bar.list.sort
        Accessible.name: AppScope.texts.sortBy
        ToolTip.visible: hovered
        ToolTip.text: AppScope.texts.sortBy
        onActivated: (index) => bar.list.setSort(index)
    }
}
