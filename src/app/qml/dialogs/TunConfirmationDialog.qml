import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The confirmation before TUN mode is turned on, with the TUN options on the
// way. The model holds the rules; Confirm writes the options, Cancel nothing.
Dialog {
    id: dialog
    required property TunConfirmationDialogModel model
    // 1 Confirm, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    title: Texts.get("Tun_EnableTitle")
    padding: 20
    topPadding: 8
    contentWidth: 320
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    function confirm() {
        dialog.model.setMtuText(mtuBox.text);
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
    // A child rather than the content item: the ids inside stay deferred-safe.
    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        Label {
            text: Texts.get("Tun_ConfirmMessage")
            wrapMode: Text.Wrap
            color: ThemeHelper.text
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                id: ipv6Label
                text: Texts.get("Tun_Ipv6Label")
                color: ThemeHelper.text
                Layout.fillWidth: true
            }
            Switch {
                objectName: "ipv6Switch"
                checked: dialog.model.ipv6Enabled
                text: checked ? Texts.get("Dialog_On") : Texts.get("Dialog_Off")
                Accessible.name: ipv6Label.text
                onToggled: dialog.model.ipv6Enabled = checked
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                id: leakGuardLabel
                text: Texts.get("Tun_LeakGuardLabel")
                color: ThemeHelper.text
                Layout.fillWidth: true
                HoverHandler { id: leakGuardHover }
                ToolTip.visible: leakGuardHover.hovered
                ToolTip.text: Texts.get("Tun_LeakGuardTooltip")
            }
            Switch {
                objectName: "leakGuardSwitch"
                checked: dialog.model.leakGuardEnabled
                text: checked ? Texts.get("Dialog_On") : Texts.get("Dialog_Off")
                Accessible.name: leakGuardLabel.text
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("Tun_LeakGuardTooltip")
                onToggled: dialog.model.leakGuardEnabled = checked
            }
        }
        Button {
            objectName: "moreOptionsButton"
            text: Texts.get("Tun_MoreOptions") + (dialog.model.moreOptionsVisible ? "  \u25B4" : "  \u25BE")
            flat: true
            leftPadding: 0
            // As wide as its text, so the text starts where the labels above do.
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            focusPolicy: Qt.NoFocus
            onClicked: dialog.model.toggleMoreOptions()
        }
        GridLayout {
            objectName: "moreOptionsPanel"
            visible: dialog.model.moreOptionsVisible
            columns: 2
            columnSpacing: 12
            rowSpacing: 8
            Layout.fillWidth: true
            Label {
                text: Texts.get("Tun_MtuLabel")
                color: ThemeHelper.text
            }
            TextField {
                id: mtuBox
                objectName: "mtuBox"
                inputMethodHints: Qt.ImhDigitsOnly
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                Layout.fillWidth: true
                // Set by hand, not bound, so the box keeps what the user types.
                Component.onCompleted: text = dialog.model.mtuText
                onTextEdited: dialog.model.setMtuText(text)
                onEditingFinished: text = dialog.model.mtuText
                Keys.onReturnPressed: dialog.confirm()
                background: Rectangle {
                    color: ThemeHelper.window
                    border.color: mtuBox.activeFocus ? ThemeHelper.accent : ThemeHelper.border
                    radius: 4
                }
            }
            Label {
                text: Texts.get("Tun_InterfaceLabel")
                color: ThemeHelper.text
            }
            ComboBox {
                objectName: "interfaceBox"
                model: dialog.model.interfaceLabels
                currentIndex: dialog.model.selectedInterfaceIndex
                Layout.fillWidth: true
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("Tun_InterfaceTooltip")
                onActivated: (index) => dialog.model.selectedInterfaceIndex = index
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Dialog_Confirm")
            Layout.bottomMargin: 16
            onClicked: dialog.confirm()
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
