import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// Paste share links, one per line. OK is the default button.
Dialog {
    id: dialog
    readonly property ThemePalette themePalette: ThemePalette { raised: true }
    signal closedWith(int button, string text)

    modal: true
    // The link box takes the keys as soon as the dialog opens.
    focus: true
    // The window behind a dialog takes no input and steps back visually.
    Overlay.modal: Rectangle {
        color: ThemeHelper.dark ? "#99000000" : "#55000000"
    }
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    title: Texts.get("Import_Title")
    padding: 20
    topPadding: 8
    property int chosenButton: 0
    property string linkText: ""
    onClosed: dialog.closedWith(dialog.chosenButton, dialog.linkText)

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
    }
    contentItem: ColumnLayout {
        spacing: 12
        Label {
            text: Texts.get("Import_SupportHint")
            opacity: 0.65
            color: ThemeHelper.text
            wrapMode: Text.Wrap
            Layout.preferredWidth: 420
        }
        ScrollView {
            focus: true
            Layout.preferredWidth: 420
            Layout.preferredHeight: 148
            TextArea {
                objectName: "linkBox"
                placeholderText: Texts.get("Import_Placeholder")
                wrapMode: TextEdit.Wrap
                verticalAlignment: TextEdit.AlignTop
                color: ThemeHelper.text
                placeholderTextColor: ThemeHelper.subtleText
                onTextChanged: dialog.linkText = text
                focus: true
                // Links hold no tabs: Tab moves on to the buttons as in any other box.
                Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                background: Rectangle {
                    color: ThemeHelper.window
                    border.color: ThemeHelper.border
                    radius: 4
                }
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Dialog_OK")
            Layout.bottomMargin: 16
            onClicked: {
                dialog.chosenButton = 1;
                dialog.close();
            }
        }
        Button {
            objectName: "closeButton"
            text: Texts.get("Dialog_Cancel")
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: {
                dialog.chosenButton = 0;
                dialog.close();
            }
        }
    }
}
