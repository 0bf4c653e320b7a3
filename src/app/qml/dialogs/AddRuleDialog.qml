pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// One custom routing rule: what it matches, its values one per line and where
// matching traffic goes; program rules get a browse panel that adds programs
// or a folder from the system's picker. While a picker is open the dialog
// refuses to close, whatever asked it to.
Dialog {
    id: dialog
    required property AddRuleDialogModel model
    // 1 the rule was made, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: dialog.model.canClose ? Popup.CloseOnEscape : Popup.NoAutoClose
    anchors.centerIn: parent
    title: dialog.model.title
    padding: 20
    topPadding: 8
    contentWidth: 400
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    function accept() {
        dialog.model.setValuesText(valuesBox.text);
        if (!dialog.model.tryAccept())
            return;
        dialog.chosenButton = 1;
        dialog.close();
    }
    function cancel() {
        if (!dialog.model.canClose)
            return;
        dialog.chosenButton = 0;
        dialog.close();
    }

    // A browse rewrites the values box with what the form keeps.
    Component.onCompleted: dialog.model.valuesReplaced.connect(() => valuesBox.text = dialog.model.valuesText())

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

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Label {
                text: Texts.get("AddRule_TypeLabel")
                color: ThemeHelper.text
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "typeBox"
                model: dialog.model.typeLabels
                currentIndex: dialog.model.typeIndex
                enabled: dialog.model.controlsEnabled
                Layout.minimumWidth: 180
                onActivated: (index) => dialog.model.typeIndex = index
            }
        }
        Label {
            text: Texts.get("AddRule_ValuesLabel")
            color: ThemeHelper.text
            Layout.topMargin: 4
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            TextArea {
                id: valuesBox
                objectName: "valuesBox"
                placeholderText: dialog.model.valuesPlaceholder
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                focus: true
                wrapMode: TextEdit.NoWrap
                background: Rectangle {
                    color: ThemeHelper.window
                    border.color: valuesBox.activeFocus ? ThemeHelper.accent : ThemeHelper.border
                    radius: 4
                }
                Component.onCompleted: text = dialog.model.valuesText()
                onTextChanged: dialog.model.setValuesText(text)
            }
        }
        Label {
            objectName: "hintText"
            text: dialog.model.hint
            color: ThemeHelper.subtleText
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            objectName: "browsePanel"
            visible: dialog.model.browsePanelVisible
            spacing: 8
            Layout.fillWidth: true
            Label {
                text: Texts.get("AddRule_FormatLabel")
                color: ThemeHelper.text
            }
            ComboBox {
                objectName: "browseFormatBox"
                model: dialog.model.browseFormatLabels
                currentIndex: dialog.model.browseFormatIndex
                enabled: dialog.model.controlsEnabled
                Layout.fillWidth: true
                onActivated: (index) => dialog.model.browseFormatIndex = index
            }
            Button {
                id: browseButton
                objectName: "browseButton"
                enabled: dialog.model.controlsEnabled
                leftPadding: 10
                rightPadding: 12
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                contentItem: RowLayout {
                    spacing: 6
                    Glyph {
                        name: dialog.model.browseGlyph
                        color: browseButton.enabled ? ThemeHelper.text : ThemeHelper.subtleText
                    }
                    Label {
                        objectName: "browseLabel"
                        text: dialog.model.browseLabel
                        color: browseButton.enabled ? ThemeHelper.text : ThemeHelper.subtleText
                    }
                }
                onClicked: {
                    dialog.model.setValuesText(valuesBox.text);
                    dialog.model.browse();
                }
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.topMargin: 4
            Label {
                text: Texts.get("AddRule_OutboundLabel")
                color: ThemeHelper.text
                Layout.fillWidth: true
            }
            ComboBox {
                objectName: "outboundBox"
                model: dialog.model.outboundLabels
                currentIndex: dialog.model.outboundIndex
                Layout.minimumWidth: 180
                onActivated: (index) => dialog.model.outboundIndex = index
            }
        }
        Label {
            objectName: "errorText"
            visible: dialog.model.errorText.length > 0
            text: dialog.model.errorText
            color: ThemeHelper.danger
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: dialog.model.primaryText
            enabled: dialog.model.controlsEnabled
            Layout.bottomMargin: 16
            onClicked: dialog.accept()
        }
        Button {
            objectName: "closeButton"
            text: Texts.get("Dialog_Cancel")
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            // Stays usable while a picker is open, but its close is refused then.
            onClicked: dialog.cancel()
        }
    }
}
