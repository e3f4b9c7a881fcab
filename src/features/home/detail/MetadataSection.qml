import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Pavlora.Ui
import Pavlora.Home

// The metadata column beside the gallery: release date, engine, tags, the buttons to the game's
// pages elsewhere, and the playtime and development figures. Entries that are absent leave no gap.
// The trailer button asks for the trailer to play in the launcher (trailerRequested).
Column {
    id: section

    signal trailerRequested(string url)

    spacing: 15

    MetadataSectionState {
        id: metadata
        scope: AppScope
        onTrailerRequested: (url) => section.trailerRequested(url)
    }

    GameMetadataItem {
        objectName: "releaseDateRow"
        width: section.width
        label: AppScope.texts.releaseDate
        value: metadata.releaseDateText
    }

    GameMetadataItem {
        objectName: "engineRow"
        width: section.width
        label: AppScope.texts.engine
        value: metadata.engineText
    }

    Flow {
        objectName: "tagChips"
        width: section.width
        spacing: 6
        visible: metadata.tags.length > 0
        Repeater {
            model: metadata.tags
            Rectangle {
                objectName: "tagChip"
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData
                radius: 4
                color: Theme.tagChip
                width: chipText.implicitWidth + 16
                height: chipText.implicitHeight + 4
                Text {
                    id: chipText
                    Accessible.ignored: true
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.pixelSize: 12
                }
            }
        }
    }

    Repeater {
        model: metadata.linkButtons
        Button {
            objectName: "linkButton_" + modelData.kind
            FocusRing { }
            width: Math.min(section.width, implicitWidth)
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            text: modelData.label
            font.bold: true
            Material.foreground: Theme.text
            Material.background: modelData.color
            Accessible.name: modelData.label
            onClicked: metadata.openLink(modelData.kind)
            // Icon and label side by side; in a narrow column the label wraps instead of being cut.
            contentItem: Row {
                spacing: 8
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: modelData.icon
                    sourceSize: Qt.size(20, 20)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, section.width - 16 - 16 - 28)
                    text: modelData.label
                    color: Theme.text
                    font.bold: true
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    Repeater {
        model: metadata.figures
        GameMetadataItem {
            objectName: "figureRow"
            width: section.width
            label: modelData.label
            value: modelData.value
        }
    }

    // Sizes and versions, each only once it is known.
    Repeater {
        model: [
            { name: "installedVersionRow", label: AppScope.texts.installedVersion, value: metadata.installedVersionText },
            { name: "latestVersionRow", label: AppScope.texts.latestVersion, value: metadata.latestVersionText },
            { name: "downloadSizeRow", label: AppScope.texts.downloadSize, value: metadata.downloadSizeText },
            { name: "installedSizeRow", label: AppScope.texts.installedSize, value: metadata.installedSizeText }
        ]
        GameMetadataItem {
            objectName: modelData.name
            width: section.width
            visible: modelData.value !== ""
            label: modelData.label
            value: modelData.value
        }
    }
}
