import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The main window: a custom title bar, the full layout (server list, detail
// pane, control panel, settings page host) and the compact strip. The window's
// size, chrome and visibility are driven by its controller in C++.
ApplicationWindow {
    id: root
    objectName: "mainWindow"
    width: 950
    height: 600
    minimumWidth: 430
    minimumHeight: 260
    title: Texts.get("MainWindow_Title")
    color: ThemeHelper.window

    property ShellStatus status: null
    // The main coordinator; null while the shell runs without view models.
    readonly property MainViewModel viewModel: status ? status.mainViewModel : null
    // The controller's; a preview without a controller sets them itself.
    property bool miniMode: status ? status.miniMode : false
    property bool firstFrameShown: status ? status.firstFrameShown : false
    readonly property bool backButtonVisible: viewModel ? ViewRules.isVisible(viewModel.BackButtonVisibility) : false
    readonly property bool personalizeVisible: viewModel ? ViewRules.isVisible(viewModel.PersonalizeVisibility) : false
    readonly property bool mainContentVisible: viewModel ? ViewRules.isVisible(viewModel.MainContentVisibility) : true
    readonly property bool fullModeVisible: viewModel ? ViewRules.isVisible(viewModel.FullModeVisibility) : !miniMode
    readonly property bool miniModeVisible: viewModel ? ViewRules.isVisible(viewModel.MiniModeVisibility) : miniMode

    // The window's mode is the controller's; the coordinator follows it.
    function syncMiniMode() {
        if (root.viewModel && root.viewModel.IsMiniMode !== root.miniMode)
            root.viewModel.IsMiniMode = root.miniMode;
    }
    onViewModelChanged: root.syncMiniMode()
    Component.onCompleted: root.syncMiniMode()

    signal dockRequested()
    signal expandRequested()
    signal miniCloseRequested()
    signal backRequested()
    signal miniToggleRequested()
    // The window's own buttons ask its controller through the status.
    onDockRequested: if (root.status) root.status.dockRequested()
    onExpandRequested: if (root.status) root.status.expandRequested()
    onMiniCloseRequested: if (root.status) root.status.miniCloseRequested()
    onMiniToggleRequested: if (root.status) root.status.miniToggleRequested()

    readonly property ThemePalette themePalette: ThemePalette {}

    // The fade-and-grow of the layout that was just switched in: opacity from
    // 0 and scale from 0.9 to 1 in 160 ms on the curve (0.1, 0.9), (0.2, 1.0).
    property real modeProgress: 1
    readonly property real modeEased: Easings.cubicBezier(root.modeProgress, 0.1, 0.9, 0.2, 1.0)
    onMiniModeChanged: {
        modeTransition.restart();
        root.syncMiniMode();
    }
    NumberAnimation {
        id: modeTransition
        target: root
        property: "modeProgress"
        from: 0
        to: 1
        duration: 160
    }

    ThemedBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: fullRoot
        objectName: "fullModeRoot"
        anchors.fill: parent
        spacing: 0
        visible: root.fullModeVisible
        opacity: root.modeEased
        scale: 0.9 + 0.1 * root.modeEased

        RowLayout {
            id: titleBar
            objectName: "AppTitleBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            spacing: 4
            IconButton {
                objectName: "backButton"
                glyph: "back"
                visible: root.backButtonVisible
                tip: Texts.get("MainWindow_Back")
                Layout.leftMargin: 6
                onClicked: {
                    if (root.viewModel)
                        root.viewModel.GoBackCommand.Execute(null);
                    root.backRequested();
                }
            }
            Label {
                text: root.title
                color: ThemeHelper.text
                font.pixelSize: 13
                Layout.leftMargin: root.backButtonVisible ? 4 : 14
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "DockButton"
                glyph: "compact"
                tip: Texts.get("MainWindow_ToggleMini")
                Layout.rightMargin: 8
                onClicked: root.dockRequested()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            RowLayout {
                objectName: "mainContent"
                anchors.fill: parent
                anchors.margins: 12
                anchors.topMargin: 0
                spacing: 12
                visible: root.mainContentVisible

                Pane {
                    objectName: "serverListPane"
                    // Gives up width first when the window is narrow, so that the
                    // control panel beside it keeps its status readable.
                    Layout.preferredWidth: 380
                    Layout.maximumWidth: 380
                    Layout.minimumWidth: 240
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    padding: 6
                    background: Rectangle { color: ThemeHelper.surface; radius: 8; border.color: ThemeHelper.border }
                    ServerListControl {
                        anchors.fill: parent
                        viewModel: root.viewModel ? root.viewModel.ServerList : null
                        switchToSelectedServerCommand: root.viewModel ? root.viewModel.SwitchToSelectedServerCommand : null
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Asks for no more than it needs: the list keeps its width as long as it can.
                    Layout.minimumWidth: controlPanel.narrowestWidth + controlPanelPane.leftPadding + controlPanelPane.rightPadding
                    Layout.preferredWidth: Layout.minimumWidth
                    spacing: 12
                    Pane {
                        objectName: "serverDetailPane"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        background: Rectangle { color: ThemeHelper.surface; radius: 8; border.color: ThemeHelper.border }
                        // Made once the start-up work has filled the list (until the
                        // stored servers are read there is no server to show), and
                        // between frames, so that the filled list is on screen first.
                        Loader {
                            objectName: "serverDetailLoader"
                            anchors.fill: parent
                            active: root.firstFrameShown
                            asynchronous: true
                            // The view requires its view model as it is made.
                            Component.onCompleted: setSource("views/ServerDetailControl.qml",
                                                             { viewModel: Qt.binding(() => root.viewModel ? root.viewModel.ServerDetail : null) })
                        }
                    }
                    Pane {
                        id: controlPanelPane
                        objectName: "controlPanelPane"
                        Layout.fillWidth: true
                        // As tall as its two rows; the detail pane above gets the rest.
                        Layout.preferredHeight: controlPanel.implicitHeight + topPadding + bottomPadding
                        background: Rectangle { color: ThemeHelper.surface; radius: 8; border.color: ThemeHelper.border }
                        ControlPanelControl {
                            id: controlPanel
                            anchors.fill: parent
                            viewModel: root.viewModel ? root.viewModel.ControlPanel : null
                        }
                    }
                }
            }
            // The page scrolls itself: it is given the whole area, so its own
            // scroll view ends where the window ends.
            Item {
                id: personalizeHost
                objectName: "personalizeHost"
                anchors.fill: parent
                visible: root.personalizeVisible
                // Built when first opened, then kept: a start shows the server
                // list, and the settings page is the largest view of the window.
                // Named by its file, the page is not even read before that.
                Loader {
                    id: personalizeLoader
                    objectName: "personalizeLoader"
                    anchors.fill: parent
                    active: root.personalizeVisible
                    Component.onCompleted: setSource("views/PersonalizeControl.qml",
                                                     { viewModel: Qt.binding(() => root.viewModel ? root.viewModel.Personalize : null),
                                                       controller: Qt.binding(() => root.status ? root.status.settingsPage : null) })
                    onLoaded: active = true
                }
            }
        }
    }

    // The compact strip.
    Item {
        id: miniRoot
        objectName: "miniModeRoot"
        anchors.fill: parent
        visible: root.miniModeVisible
        opacity: root.modeEased
        scale: 0.9 + 0.1 * root.modeEased

        // Built when first shown, then kept: most starts never show it.
        Loader {
            objectName: "miniModeLoader"
            anchors.fill: parent
            active: root.miniModeVisible
            source: "CompactStrip.qml"
            onLoaded: {
                active = true;
                const strip = item as CompactStrip;
                strip.status = Qt.binding(() => root.status);
                strip.viewModel = Qt.binding(() => root.viewModel);
                strip.toggleRequested.connect(root.miniToggleRequested);
                strip.expandRequested.connect(root.expandRequested);
                strip.closeRequested.connect(root.miniCloseRequested);
            }
        }
    }
}
