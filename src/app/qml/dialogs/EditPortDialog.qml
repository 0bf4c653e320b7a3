import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The local port of the core and whether the LAN may use it. The model holds
// the rules; the view shows its state and forwards what the user does.
Dialog {
    id: dialog
    required property LocalPortDialogModel model
    // 1 OK, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    title: Texts.get("EditPort_Title")
    padding: 20
    topPadding: 8
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    function step(delta: int) {
        dialog.model.setPortText(portBox.text);
        dialog.model.step(delta);
        portBox.text = dialog.model.portText;
    }
    function accept() {
        dialog.model.setPortText(portBox.text);
        dialog.chosenButton = 1;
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
    contentWidth: 260
    // A child rather than the content item: the ids inside stay deferred-safe.
    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            text: Texts.get("EditPort_Header")
            color: ThemeHelper.text
        }
        RowLayout {
            spacing: 4
            Layout.preferredWidth: 260
            TextField {
                id: portBox
                objectName: "portBox"
                Layout.fillWidth: true
                // Set by hand, not bound: a binding would rewrite the box under
                // the user's fingers with every keystroke the form corrects.
                Component.onCompleted: text = dialog.model.portText
                inputMethodHints: Qt.ImhDigitsOnly
                color: ThemeHelper.text
                focus: true
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                background: Rectangle {
                    color: ThemeHelper.window
                    border.color: portBox.activeFocus ? ThemeHelper.accent : ThemeHelper.border
                    radius: 4
                }
                onTextEdited: dialog.model.setPortText(text)
                // Leaving the box shows what the form kept.
                onEditingFinished: text = dialog.model.portText
                Keys.onReturnPressed: dialog.accept()
                Keys.onUpPressed: dialog.step(1)
                Keys.onDownPressed: dialog.step(-1)
            }
            Button {
                objectName: "portDown"
                text: "−"
                implicitWidth: 32
                onClicked: dialog.step(-1)
            }
            Button {
                objectName: "portUp"
                text: "+"
                implicitWidth: 32
                onClicked: dialog.step(1)
            }
        }
        Label {
            text: dialog.model.rangeHint
            opacity: 0.65
            color: ThemeHelper.text
        }
        RowLayout {
            Layout.preferredWidth: 260
            Label {
                text: Texts.get("EditPort_AllowLan")
                color: ThemeHelper.text
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Switch {
                id: lanSwitch
                objectName: "lanSwitch"
                checked: dialog.model.allowLan
                text: checked ? Texts.get("Dialog_On") : Texts.get("Dialog_Off")
                onToggled: dialog.model.allowLan = checked
            }
        }
        RowLayout {
            objectName: "lanAddressRow"
            visible: dialog.model.lanRowVisible
            spacing: 4
            Layout.preferredWidth: 260
            Label {
                objectName: "lanAddressText"
                text: dialog.model.lanAddressText
                opacity: 0.65
                color: ThemeHelper.text
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
            CopyButton {
                objectName: "copyAddress"
                visible: dialog.model.copyVisible
                textToCopy: dialog.model.copyText
                copiedMessage: Texts.get("EditPort_CopyAddress")
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("EditPort_CopyAddress")
                Layout.alignment: Qt.AlignVCenter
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
            onClicked: dialog.accept()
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
