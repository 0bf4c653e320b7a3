import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// A server's share link in a read-only box, with a copy button.
Dialog {
    id: dialog
    readonly property ThemePalette themePalette: ThemePalette { raised: true }
    required property ShareLinkForm form
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    padding: 20
    contentWidth: 360
    onClosed: dialog.closedWith(0)

    background: Rectangle {
        color: ThemeHelper.surface
        border.color: ThemeHelper.border
        radius: 8
    }
    // A child rather than the content item: the ids inside stay deferred-safe.
    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        RowLayout {
            Layout.preferredWidth: 360
            Label {
                text: Texts.get("Share_Title")
                font.pixelSize: 20
                font.bold: true
                color: ThemeHelper.text
                elide: Text.ElideRight
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
            IconButton {
                objectName: "closeButton"
                glyph: "close"
                tip: Texts.get("Dialog_Close")
                implicitWidth: 32
                implicitHeight: 32
                Layout.alignment: Qt.AlignVCenter
                onClicked: dialog.close()
            }
        }
        RowLayout {
            Layout.preferredWidth: 360
            Label {
                objectName: "serverName"
                text: dialog.form.serverName
                textFormat: Text.PlainText
                font.pixelSize: 12
                opacity: 0.65
                color: ThemeHelper.text
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
            }
            IconButton {
                objectName: "copyButton"
                glyph: dialog.form.showingCheck ? "check" : "copy"
                glyphColor: dialog.form.showingCheck ? Converters.runningColor : ThemeHelper.text
                tip: Texts.get("Share_CopyLink")
                implicitWidth: 28
                implicitHeight: 28
                Layout.alignment: Qt.AlignVCenter
                onClicked: dialog.form.Copy()
            }
        }
        TextArea {
            id: linkBox
            objectName: "linkBox"
            Layout.preferredWidth: 360
            text: dialog.form.link
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            color: ThemeHelper.text
            background: Rectangle {
                color: ThemeHelper.window
                border.color: ThemeHelper.border
                radius: 4
            }
        }
    }
}
