import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// Records one global hotkey. The recorder button takes the key presses while it
// has focus; the form decides what they make of the combination.
Dialog {
    id: dialog
    readonly property ThemePalette themePalette: ThemePalette { raised: true }
    required property HotkeyRecorderForm form
    // 1 Save, 2 Clear, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    padding: 20
    topPadding: 8
    contentWidth: 300
    property int chosenButton: 0
    onOpened: recorder.forceActiveFocus()
    onClosed: dialog.closedWith(dialog.chosenButton)

    function finish(button: int) {
        dialog.chosenButton = button;
        dialog.close();
    }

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
        spacing: 12
        Button {
            id: recorder
            objectName: "recorderButton"
            Layout.fillWidth: true
            implicitHeight: 56
            focusPolicy: Qt.StrongFocus
            contentItem: Label {
                objectName: "displayText"
                text: dialog.form.displayText
                font.pixelSize: 18
                color: ThemeHelper.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            background: Rectangle {
                radius: 6
                color: ThemeHelper.window
                border.color: recorder.activeFocus ? ThemeHelper.accent : ThemeHelper.border
                border.width: recorder.activeFocus ? 2 : 1
            }
            // Every key goes to the form, Escape excepted: it still closes the dialog.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Escape)
                    return;
                event.accepted = dialog.form.QtKeyPressed(event.key, event.modifiers);
            }
        }
        Rectangle {
            objectName: "invalidMessage"
            visible: dialog.form.invalidMessageOpen
            Layout.fillWidth: true
            implicitHeight: invalidText.implicitHeight + 16
            radius: 4
            color: Qt.rgba(ThemeHelper.danger.r, ThemeHelper.danger.g, ThemeHelper.danger.b, 0.14)
            border.color: ThemeHelper.danger
            Label {
                id: invalidText
                anchors.fill: parent
                anchors.margins: 8
                text: Texts.get("Personalize_HotkeyInvalidMsg")
                wrapMode: Text.Wrap
                color: ThemeHelper.text
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Dialog_Save")
            enabled: dialog.form.saveEnabled
            focusPolicy: Qt.NoFocus
            Layout.bottomMargin: 16
            onClicked: dialog.finish(1)
        }
        Button {
            objectName: "secondaryButton"
            text: Texts.get("Personalize_HotkeyDialogClear")
            enabled: dialog.form.clearEnabled
            focusPolicy: Qt.NoFocus
            Layout.bottomMargin: 16
            onClicked: dialog.finish(2)
        }
        Button {
            objectName: "closeButton"
            text: Texts.get("Dialog_Cancel")
            focusPolicy: Qt.NoFocus
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: dialog.finish(0)
        }
    }
}
