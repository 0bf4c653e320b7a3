import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The compact window's strip: drag anywhere on it, toggle the session, go
// back to the full window or close to the tray.
Item {
    id: strip

    property ShellStatus status: null
    // The main coordinator; null while the shell runs without view models.
    property MainViewModel viewModel: null

    signal toggleRequested()
    signal expandRequested()
    signal closeRequested()

    MouseArea {
        objectName: "MiniDragRegion"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        // A double click must not maximise the strip: nothing to do here.
        onPressed: strip.Window.window.startSystemMove()
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: ThemeHelper.border
    }
    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        RoundButton {
            id: miniToggle
            objectName: "miniToggle"
            checkable: true
            checked: strip.status?.miniIsRunning ?? false
            implicitWidth: 52
            implicitHeight: 52
            palette.button: checked ? Converters.runningColor : ThemeHelper.windowAlt
            Accessible.name: Texts.get("MainWindow_StartStop")
            // A deep green on the running green: white on it would be too faint to read.
            contentItem: Glyph { name: "power"; color: miniToggle.checked ? "#052e16" : ThemeHelper.text }
            onClicked: {
                checked = Qt.binding(() => strip.status?.miniIsRunning ?? false);
                strip.toggleRequested();
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 6
                StatusDot {
                    objectName: "miniRunningDot"
                    visible: strip.viewModel ? ViewRules.isVisible(strip.viewModel.MiniDotVisibility) : (strip.status?.miniIsRunning ?? false)
                    running: true
                    implicitWidth: 8
                    implicitHeight: 8
                }
                Label {
                    objectName: "miniStatusText"
                    text: strip.status?.miniStatusText ?? ""
                    textFormat: Text.PlainText
                    color: ThemeHelper.subtleText
                    font.pixelSize: 12
                }
            }
            Label {
                objectName: "miniServerName"
                text: strip.status?.activeServerName ?? ""
                textFormat: Text.PlainText
                color: ThemeHelper.text
                font.pixelSize: 15
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            Label {
                objectName: "miniRoutingText"
                text: strip.status?.miniRoutingMode ?? ""
                color: ThemeHelper.subtleText
                font.pixelSize: 12
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 2
            IconButton {
                objectName: "MiniExpandButton"
                glyph: "expand"
                tip: Texts.get("MainWindow_ExpandFull")
                onClicked: strip.expandRequested()
            }
            IconButton {
                objectName: "MinicloseButton"
                glyph: "close"
                tip: Texts.get("MainWindow_Close")
                onClicked: strip.closeRequested()
            }
        }
    }
}
