import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The configuration-profile editor: one JSON text per slot (proxy, TUN),
// switched on or off per mode. Owned by the main window and modal to it.
ApplicationWindow {
    id: root
    objectName: "configProfileWindow"
    width: 760
    height: 620
    title: Texts.get("ConfigProfile_Title")
    color: ThemeHelper.window

    // The editor and the window's part of it (closing, the slot picker); a
    // preview of the view alone has neither and shows what it is given.
    property ConfigProfileViewModel viewModel: null
    property ConfigProfileWindowController controller: null

    property int slotIndex: root.viewModel ? root.viewModel.SelectedSlotIndex : 0
    property bool canEdit: root.viewModel ? root.viewModel.CanEdit : true
    property bool profileEnabled: root.viewModel ? root.viewModel.IsProfileEnabled : false
    // Copied, not bound: the editor box hands its own form of the text (line
    // ends) back to the view model, which announces it again.
    property string editorText: ""
    Component.onCompleted: if (root.viewModel) root.editorText = root.viewModel.EditorText
    Connections {
        target: root.viewModel
        function onEditorTextChanged() {
            root.editorText = root.viewModel.EditorText;
        }
    }
    property string validationMessage: root.viewModel ? root.viewModel.ValidationMessage : ""
    property bool validationOpen: root.viewModel ? root.viewModel.IsValidationOpen : false
    // 0 informational, 1 success, 2 warning, 3 error.
    property int validationSeverity: root.viewModel ? root.viewModel.ValidationSeverity : 0

    onEditorTextChanged: if (editorBox.text !== root.editorText) editorBox.text = root.editorText

    readonly property ThemePalette themePalette: ThemePalette {}

    ThemedBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            // A segmented control: the chosen slot filled with the accent.
            TabBar {
                id: slotPicker
                objectName: "slotPicker"
                enabled: root.canEdit
                currentIndex: root.slotIndex
                spacing: 2
                padding: 2
                // The window decides: a declined switch puts the picker back.
                onCurrentIndexChanged: if (root.controller) root.controller.chooseSlot(currentIndex)
                Connections {
                    target: root.controller
                    function onSlotPickerReset(index: int) {
                        slotPicker.currentIndex = index;
                    }
                }
                background: Rectangle {
                    radius: 6
                    color: ThemeHelper.windowAlt
                    border.color: ThemeHelper.border
                }
                Repeater {
                    model: [Texts.get("ConfigProfile_SlotProxy"), Texts.get("ConfigProfile_SlotTun")]
                    TabButton {
                        id: slotButton
                        required property string modelData
                        text: modelData
                        width: implicitWidth
                        leftPadding: 16
                        rightPadding: 16
                        topPadding: 6
                        bottomPadding: 6
                        contentItem: Label {
                            text: slotButton.text
                            font: slotButton.font
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: slotButton.checked ? ThemeHelper.accentText : ThemeHelper.text
                        }
                        background: Rectangle {
                            radius: 4
                            color: slotButton.checked ? ThemeHelper.accent : "transparent"
                            opacity: slotButton.enabled ? 1 : 0.5
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Switch {
                objectName: "enableSwitch"
                id: enableSwitch
                // A track and handle that read in both themes.
                indicator: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 20
                    x: enableSwitch.leftPadding
                    y: (enableSwitch.height - height) / 2
                    radius: 10
                    color: enableSwitch.checked ? ThemeHelper.accent : ThemeHelper.windowAlt
                    border.color: enableSwitch.checked ? ThemeHelper.accent : ThemeHelper.subtleText
                    opacity: enableSwitch.enabled ? 1 : 0.5
                    Rectangle {
                        width: 14
                        height: 14
                        radius: 7
                        y: 3
                        x: enableSwitch.checked ? parent.width - width - 3 : 3
                        color: enableSwitch.checked ? ThemeHelper.accentText : ThemeHelper.subtleText
                    }
                }
                text: Texts.get("ConfigProfile_Enable")
                enabled: root.canEdit
                checked: root.profileEnabled
                onToggled: if (root.controller) root.controller.setProfileEnabled(checked)
            }
            IconButton {
                objectName: "openFolderButton"
                enabled: root.canEdit
                glyph: "folder"
                tip: Texts.get("ConfigProfile_OpenFolderTooltip")
                onClicked: if (root.controller) root.controller.openFolder()
            }
            IconButton {
                objectName: "previewButton"
                enabled: root.canEdit
                glyph: "preview"
                tip: Texts.get("ConfigProfile_PreviewTooltip")
                onClicked: if (root.controller) root.controller.preview()
            }
        }

        Rectangle {
            objectName: "messageBar"
            visible: root.validationOpen
            Layout.fillWidth: true
            implicitHeight: message.implicitHeight + 16
            radius: 6
            color: ThemeHelper.windowAlt
            border.color: ThemeHelper.border
            Rectangle {
                objectName: "severityMark"
                width: 4
                radius: 2
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.margins: 4
                color: root.validationSeverity === 3 ? ThemeHelper.danger
                     : root.validationSeverity === 2 ? "#D97706"
                     : root.validationSeverity === 1 ? "#16A34A" : ThemeHelper.accent
            }
            Label {
                id: message
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: 16
                text: root.validationMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: ThemeHelper.text
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                id: editorBox
                objectName: "editorBox"
                // Set, not bound: the box is the source of its text while the user types.
                Component.onCompleted: text = root.editorText
                enabled: root.canEdit
                font.family: "monospace"
                wrapMode: TextEdit.NoWrap
                color: ThemeHelper.text
                Accessible.name: Texts.get("ConfigProfile_EditorAutomationName")
                onTextChanged: if (root.controller && text !== root.editorText) root.controller.editText(text)
                background: Rectangle { color: ThemeHelper.surface; border.color: ThemeHelper.border; radius: 4 }
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Button {
                objectName: "resetButton"
                enabled: root.canEdit
                text: Texts.get("ConfigProfile_Reset")
                onClicked: if (root.controller) root.controller.resetToDefault()
            }
            Item { Layout.fillWidth: true }
            AccentButton {
                objectName: "saveButton"
                enabled: root.canEdit
                text: Texts.get("Dialog_Save")
                onClicked: if (root.controller) root.controller.save()
            }
            Button {
                objectName: "closeButton"
                text: Texts.get("Dialog_Close")
                onClicked: if (root.controller) root.controller.requestClose()
            }
        }
    }
}
