import QtQuick
import Pavlora.Ui

Text {
    // A member of the same name on another object is not the text.
    property string other: shelfModel.shelfForgotten
    text: AppScope.texts.shelfTitle
}
