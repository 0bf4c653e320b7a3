import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The error and confirmation dialogs: a title, a wrapped message and one or two
// buttons. Modal over its window; closed only by Escape or its buttons.
Dialog {
    id: dialog
    property string message: ""
    // Empty: no primary button (the error dialog).
    property string primaryText: ""
    property string closeText: ""
    property bool primaryIsDefault: false
    property bool danger: false
    // 1 primary, 0 close button or Escape.
    signal closedWith(int button)

    modal: true
    // Keys reach the dialog only while it holds the focus.
    focus: true
    // The window behind a dialog takes no input and steps back visually.
    Overlay.modal: Rectangle {
        color: ThemeHelper.dark ? "#99000000" : "#55000000"
    }
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    padding: 20
    // Messages wrap at this width.
    contentWidth: 280
    topPadding: 8
    property int chosenButton: 0
    onRejected: dialog.chosenButton = 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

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
    // Return (or Enter) presses the button that has the focus, else the default
    // button; a dialog without one (a danger confirmation) ignores it.
    function pressReturn(): bool {
        let button = -1;
        if (closeButton.activeFocus)
            button = 0;
        else if (primaryButton.activeFocus || (dialog.primaryIsDefault && primaryButton.visible))
            button = 1;
        if (button < 0)
            return false;
        dialog.chosenButton = button;
        dialog.close();
        return true;
    }

    contentItem: Label {
        objectName: "messageText"
        focus: true
        Keys.onReturnPressed: (event) => { event.accepted = dialog.pressReturn(); }
        Keys.onEnterPressed: (event) => { event.accepted = dialog.pressReturn(); }
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: ThemeHelper.text
    }
    footer: RowLayout {
        spacing: 8
        // A focused button's Return arrives here.
        Keys.onReturnPressed: (event) => { event.accepted = dialog.pressReturn(); }
        Keys.onEnterPressed: (event) => { event.accepted = dialog.pressReturn(); }
        Item { Layout.fillWidth: true; Layout.leftMargin: 20 }
        AccentButton {
            id: primaryButton
            objectName: "primaryButton"
            visible: dialog.primaryText.length > 0
            text: dialog.primaryText
            accent: dialog.primaryIsDefault
            danger: dialog.danger
            Layout.bottomMargin: 16
            onClicked: {
                dialog.chosenButton = 1;
                dialog.close();
            }
        }
        Button {
            id: closeButton
            objectName: "closeButton"
            text: dialog.closeText
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: {
                dialog.chosenButton = 0;
                dialog.close();
            }
        }
    }
}
