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

    property int slotIndex: 0
    property bool canEdit: true
    property bool profileEnabled: false
    property string editorText: ""
    property string validationMessage: ""
    property bool validationOpen: false
    // 0 informational, 1 success, 2 warning, 3 error.
    property int validationSeverity: 0

    onEditorTextChanged: if (editorBox.text !== root.editorText) editorBox.text = root.editorText

    signal slotChosen(int index)
    signal editorEdited(string text)
    signal enabledToggled(bool on)
    signal saveRequested()
    signal closeRequested()
    signal resetRequested()
    signal previewRequested()
    signal openFolderRequested()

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
                objectName: "slotPicker"
                enabled: root.canEdit
                currentIndex: root.slotIndex
                spacing: 2
                padding: 2
                // The window decides: a declined switch puts the picker back.
                onCurrentIndexChanged: root.slotChosen(currentIndex)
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
                onToggled: root.enabledToggled(checked)
            }
            IconButton {
                objectName: "openFolderButton"
                enabled: root.canEdit
                glyph: "folder"
                tip: Texts.get("ConfigProfile_OpenFolderTooltip")
                onClicked: root.openFolderRequested()
            }
            IconButton {
                objectName: "previewButton"
                enabled: root.canEdit
                glyph: "preview"
                tip: Texts.get("ConfigProfile_PreviewTooltip")
                onClicked: root.previewRequested()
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
                onTextChanged: if (text !== root.editorText) root.editorEdited(text)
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
                onClicked: root.resetRequested()
            }
            Item { Layout.fillWidth: true }
            AccentButton {
                objectName: "saveButton"
                enabled: root.canEdit
                text: Texts.get("Dialog_Save")
                onClicked: root.saveRequested()
            }
            Button {
                objectName: "closeButton"
                text: Texts.get("Dialog_Close")
                onClicked: root.closeRequested()
            }
        }
    }
}
