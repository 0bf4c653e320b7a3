import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// A long piece of work in progress. The form runs the work and closes the
// dialog when it ends; Cancel or Escape closes it first and so cancels the work.
Dialog {
    id: dialog
    readonly property ThemePalette themePalette: ThemePalette { raised: true }
    required property ProgressDialogForm form
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    padding: 20
    topPadding: 8
    contentWidth: 320
    onOpened: dialog.form.NotifyOpened()
    onClosed: {
        dialog.form.NotifyClosed();
        dialog.closedWith(0);
    }

    Component.onCompleted: dialog.form.closeRequested.connect(dialog.close)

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
        ProgressBar {
            objectName: "progressBar"
            from: 0
            to: 100
            indeterminate: dialog.form.indeterminate
            value: dialog.form.value
            Layout.preferredWidth: 320
            palette.highlight: ThemeHelper.accent
            palette.dark: ThemeHelper.accent
            palette.base: ThemeHelper.windowAlt
        }
        Label {
            objectName: "messageText"
            text: dialog.form.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: ThemeHelper.text
            Layout.preferredWidth: 320
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "closeButton"
            text: Texts.get("Dialog_Cancel")
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: dialog.close()
        }
    }
}
