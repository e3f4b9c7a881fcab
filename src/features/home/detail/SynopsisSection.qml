import QtQuick
import QtQuick.Controls
import Pavlora.Ui
import Pavlora.Home

// The synopsis below the gallery: a heading and the game's Markdown as rich text whose links open
// in the browser.
Column {
    id: section

    spacing: 10

    SynopsisSectionState {
        id: synopsis
        scope: AppScope
    }

    // A plain text item: a Label insists on the role of static text.
    Text {
        objectName: "synopsisHeading"
        Accessible.role: Accessible.Heading
        Accessible.name: text
        text: AppScope.texts.synopsis
        color: Theme.secondaryText
        font.pixelSize: 18
        font.bold: true
    }

    Text {
        id: body
        objectName: "synopsisText"
        // Screen readers read the text, not its markup.
        Accessible.role: Accessible.StaticText
        Accessible.name: synopsis.plainText
        width: section.width
        text: synopsis.richText
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        color: Theme.text
        linkColor: Theme.accent
        font.pixelSize: 14
        onLinkActivated: (link) => synopsis.openLink(link)

        HoverHandler {
            cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }

        // Each link as the keyboard and a screen reader meet it: a place over its words that Tab
        // reaches, with the ring, that Return, Enter or Space opens as a click does.
        Repeater {
            model: body.textFormat === Text.RichText && body.text.indexOf("<a ") >= 0
                   ? synopsis.linkAreas(body.text, body.font, body.width) : []
            delegate: Item {
                id: link
                required property var modelData
                required property int index
                objectName: "synopsisLink_" + index
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: modelData.text
                Accessible.onPressAction: synopsis.openLink(link.modelData.href)
                Keys.onReturnPressed: synopsis.openLink(link.modelData.href)
                Keys.onEnterPressed: synopsis.openLink(link.modelData.href)
                Keys.onSpacePressed: synopsis.openLink(link.modelData.href)
                FocusRing { }
            }
        }
    }
}
