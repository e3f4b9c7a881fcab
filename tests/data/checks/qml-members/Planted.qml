import QtQuick
import Pavlora.Ui

// A label that names a text the table does not have.
Item {
    property string shown: AppScope.texts.noSuchText
    property string filled: AppScope.texts.queuedAt(1)
}
