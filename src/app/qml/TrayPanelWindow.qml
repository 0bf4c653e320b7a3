import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The small panel a click on the tray icon opens: frameless, above everything,
// sliding in from the bottom edge. Its controller moves it; the panel only asks
// to be dismissed (Escape, focus loss, close).
Window {
    id: root
    readonly property ThemePalette themePalette: ThemePalette {}
    objectName: "trayPanelWindow"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 320
    height: (trayControl.visible ? trayControl.implicitHeight : content.implicitHeight) + 2 * 14 + 2
    color: "transparent"
    title: Texts.get("MainWindow_Title")

    property ShellStatus status: null
    // The flyout's view model; without one the panel shows the shell's own status.
    readonly property TrayPanelViewModel viewModel: status ? status.trayPanelViewModel : null
    // Moves the panel and hears its requests; none in a preview of the view alone.
    property TrayPanelController controller: null

    onActiveChanged: if (!root.active) { if (root.controller) root.controller.dismiss(); }
    // Alt+F4 and the like hide the panel; the window itself lives on.
    onClosing: (close) => {
        close.accepted = false;
        if (root.controller) root.controller.dismiss();
    }

    // Moves the panel to `targetY` over `duration` ms (0: at once); ease-out
    // 1 - (1 - t)^3 when showing, ease-in t^3 when hiding. x stays.
    property real slideProgress: 1
    property int slideFrom: 0
    property int slideTarget: 0
    property bool slideEaseOut: true
    Connections {
        target: root.controller
        function onSlideRequested(targetY: int, duration: int, easeOut: bool) {
            root.slideTo(targetY, duration, easeOut);
        }
    }
    function slideTo(targetY: int, duration: int, easeOut: bool) {
        slide.stop();
        root.slideFrom = root.y;
        root.slideTarget = targetY;
        root.slideEaseOut = easeOut;
        if (duration <= 0) {
            root.y = targetY;
            if (root.controller) root.controller.finishSlide();
            return;
        }
        slide.duration = duration;
        slide.start();
    }
    onSlideProgressChanged: {
        if (slide.running) {
            const eased = root.slideEaseOut ? Easings.outCubic(root.slideProgress) : Easings.inCubic(root.slideProgress);
            root.y = Math.round(root.slideFrom + (root.slideTarget - root.slideFrom) * eased);
        }
    }
    NumberAnimation {
        id: slide
        target: root
        property: "slideProgress"
        from: 0
        to: 1
        onFinished: {
            root.y = root.slideTarget;
            if (root.controller) root.controller.finishSlide();
        }
    }

    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        onActivated: if (root.controller) root.controller.dismiss()
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: ThemeHelper.window
        border.color: ThemeHelper.border

        TrayPanelControl {
            id: trayControl
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            visible: root.viewModel !== null
            viewModel: root.viewModel
            idleIconSource: "image://pelagon-tray/idle"
            runningIconSource: "image://pelagon-tray/running"
        }

        ColumnLayout {
            id: content
            objectName: "trayPanelContent"
            visible: !trayControl.visible
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 10

            RowLayout {
                spacing: 8
                StatusDot { running: root.status?.trayShowsRunning ?? false }
                Label {
                    text: root.status?.miniStatusText ?? ""
                    color: ThemeHelper.subtleText
                    Layout.fillWidth: true
                }
            }
            Label {
                objectName: "trayServerName"
                text: root.status?.activeServerName ?? ""
                textFormat: Text.PlainText
                color: ThemeHelper.text
                font.pixelSize: 16
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
            AccentButton {
                objectName: "trayToggle"
                text: Texts.get("MainWindow_StartStop")
                Layout.fillWidth: true
                onClicked: if (root.controller) root.controller.toggleRequested()
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                Button {
                    objectName: "trayOpen"
                    text: Texts.get("Tray_Open")
                    palette.button: ThemeHelper.windowAlt
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: if (root.controller) root.controller.openMainWindowRequested()
                }
                Button {
                    objectName: "trayExit"
                    text: Texts.get("Tray_Exit")
                    palette.button: ThemeHelper.windowAlt
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: if (root.controller) root.controller.exitRequested()
                }
            }
        }
    }
}
