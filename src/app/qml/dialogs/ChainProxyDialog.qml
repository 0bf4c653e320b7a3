pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// A chain server: a name, an entry server and an exit server among the other
// servers. Save asks the model, which refuses with an error line while the
// form is not valid; the dialog then stays open.
Dialog {
    id: dialog
    required property ChainProxyDialogModel model
    // 1 saved, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    title: dialog.model.title
    padding: 20
    topPadding: 8
    contentWidth: 340
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    function save() {
        if (!dialog.model.trySave())
            return;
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

    component ServerChoice: ComboBox {
        id: choice
        Layout.fillWidth: true
        model: dialog.model.candidateNames
        displayText: currentIndex >= 0 ? dialog.model.candidateNames[currentIndex] : ""
        delegate: Component {
            ItemDelegate {
                id: row
                required property int index
                required property string modelData
                width: choice.width
                highlighted: choice.highlightedIndex === row.index
                contentItem: RowLayout {
                    spacing: 8
                    Label {
                        text: row.modelData
                        textFormat: Text.PlainText
                        color: ThemeHelper.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                    Label {
                        text: dialog.model.candidateProtocols[row.index]
                        color: Converters.readableOn(Converters.protocolToBrush(dialog.model.candidateProtocolKeys[row.index]), ThemeHelper.surface)
                        font.pixelSize: 11
                    }
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        Label {
            text: Texts.get("ChainProxy_NameLabel")
            color: ThemeHelper.text
        }
        TextField {
            id: nameBox
            objectName: "nameBox"
            text: dialog.model.name
            color: ThemeHelper.text
            selectByMouse: true
            leftPadding: 8
            rightPadding: 8
            focus: true
            Layout.fillWidth: true
            background: Rectangle {
                color: ThemeHelper.window
                border.color: nameBox.activeFocus ? ThemeHelper.accent : ThemeHelper.border
                radius: 4
            }
            onTextEdited: dialog.model.name = text
            Keys.onReturnPressed: dialog.save()
        }
        Label {
            text: Texts.get("ChainProxy_EntryLabel")
            color: ThemeHelper.text
            Layout.topMargin: 4
        }
        ServerChoice {
            objectName: "entryBox"
            currentIndex: dialog.model.entryIndex
            onActivated: (index) => dialog.model.entryIndex = index
        }
        Label {
            text: Texts.get("ChainProxy_ExitLabel")
            color: ThemeHelper.text
            Layout.topMargin: 4
        }
        ServerChoice {
            objectName: "exitBox"
            currentIndex: dialog.model.exitIndex
            onActivated: (index) => dialog.model.exitIndex = index
        }
        Label {
            objectName: "errorText"
            visible: dialog.model.errorText.length > 0
            text: dialog.model.errorText
            color: ThemeHelper.danger
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 4
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Dialog_Save")
            Layout.bottomMargin: 16
            onClicked: dialog.save()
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
