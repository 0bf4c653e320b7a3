pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// Whether to install a found update now, with its release notes as bullets.
Dialog {
    id: dialog
    readonly property ThemePalette themePalette: ThemePalette { raised: true }
    property var notes: []
    // 1 install now, 0 later or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    padding: 20
    topPadding: 8
    contentWidth: dialog.notes.length > 0 ? 392 : 280
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    background: Rectangle {
        color: ThemeHelper.surface
        border.color: ThemeHelper.border
        radius: 8
    }
    header: Label {
        text: dialog.title
        font.pixelSize: 18
        font.bold: true
        color: ThemeHelper.text
        padding: 20
        bottomPadding: 4
        elide: Text.ElideRight
    }
    // A child rather than the content item: the ids inside stay deferred-safe.
    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        visible: dialog.notes.length > 0
        implicitHeight: dialog.notes.length > 0 ? notesHeader.implicitHeight + 8 + notesView.height : 0
        Label {
            id: notesHeader
            text: Texts.get("Update_ConfirmNotesHeader")
            font.pixelSize: 12
            opacity: 0.65
            color: ThemeHelper.text
        }
        ScrollView {
            id: notesView
            objectName: "notesView"
            Layout.preferredWidth: 392
            Layout.preferredHeight: Math.min(240, noteColumn.implicitHeight)
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            contentWidth: availableWidth
            Column {
                id: noteColumn
                width: notesView.availableWidth
                spacing: 6
                Repeater {
                    model: dialog.notes
                    delegate: Row {
                        id: noteLine
                        required property string modelData
                        spacing: 8
                        width: noteColumn.width
                        Label {
                            text: "\u2022"
                            color: ThemeHelper.text
                        }
                        Label {
                            text: noteLine.modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: ThemeHelper.text
                            width: noteLine.width - 16
                        }
                    }
                }
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Update_ConfirmNow")
            Layout.bottomMargin: 16
            onClicked: {
                dialog.chosenButton = 1;
                dialog.close();
            }
        }
        Button {
            objectName: "closeButton"
            text: Texts.get("Update_ConfirmLater")
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: {
                dialog.chosenButton = 0;
                dialog.close();
            }
        }
    }
    // Install now is the default button.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: dialog.opened
        onActivated: {
            dialog.chosenButton = 1;
            dialog.close();
        }
    }
}
