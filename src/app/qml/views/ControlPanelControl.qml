pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The connection control panel: routing text, TUN switch, start/stop, status
// and the menu of settings commands. Opening the secondary windows it is asked
// for is the host's job: it forwards the view model's requests as signals.
Control {
    id: root
    objectName: "ControlPanelControl"

    required property ControlPanelViewModel viewModel
    // The project's source page; a setting of the host.
    property string sourcePageUrl: ""
    // Opens a web page; a function a test may replace. Gets the address as text.
    property var launcher: function (url) { Qt.openUrlExternally(url) }
    property bool bindingsInitialised: false

    // Controls inside follow the theme whatever window hosts the view.
    ThemePalette {}

    implicitWidth: 480
    implicitHeight: rows.implicitHeight + 2 * rows.anchors.margins
    // The narrowest the panel lays out with its buttons whole and the idle or
    // applying status read whole; a long server name while running still elides
    // (its tooltip has it whole). The host keeps the panel at least this wide.
    readonly property real narrowestWidth: rows.implicitWidth + 2 * rows.anchors.margins

    Component.onCompleted: bindingsInitialised = true

    function menuWidth(menu) {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item && item.visible)
                widest = Math.max(widest, item.implicitWidth)
        }
        return Math.max(200, widest + menu.leftPadding + menu.rightPadding)
    }
    readonly property bool builtIn: viewModel ? viewModel.IsBuiltInConfigEnabled : false
    readonly property bool updateVisible: viewModel ? ViewRules.isVisible(viewModel.UpdateBadgeVisibility) : false

    // The two rows sit together at the top; a taller host leaves the room below.
    ColumnLayout {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 4
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "RoutingModeText"
                Layout.fillWidth: true
                text: root.viewModel ? root.viewModel.RoutingModeText : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ThemeHelper.subtleText
            }
            Text {
                id: tunLabel
                text: Texts.get("ControlPanel_Tun")
                textFormat: Text.PlainText
                color: tunSwitch.enabled ? ThemeHelper.text : ThemeHelper.disabledText
            }
            Switch {
                id: tunSwitch
                objectName: "TunSwitch"
                checked: root.viewModel ? root.viewModel.IsTunMode : false
                enabled: root.viewModel ? root.viewModel.IsTunToggleEnabled : false
                Accessible.name: tunLabel.text
                onToggled: {
                    const write = ViewRules.tunSwitchWrite(root.bindingsInitialised, true, checked,
                                                           root.viewModel ? root.viewModel.IsTunMode : false)
                    if (write !== undefined && write !== null)
                        root.viewModel.IsTunMode = write
                    // The view model may refuse or set it back: show its value again.
                    checked = Qt.binding(() => root.viewModel ? root.viewModel.IsTunMode : false)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            AccentButton {
                id: startStop
                objectName: "StartStopButton"
                Layout.preferredWidth: 140
                checkable: true
                text: root.viewModel ? root.viewModel.StartStopButtonContent : ""
                checked: root.viewModel ? root.viewModel.StartStopButtonChecked : false
                enabled: root.viewModel ? root.viewModel.CanStartStop && root.viewModel.StartStopCommand.canExecute : false
                // A running session shows as the accent button.
                accent: checked
                onClicked: {
                    root.viewModel.StartStopCommand.Execute(null)
                    checked = Qt.binding(() => root.viewModel ? root.viewModel.StartStopButtonChecked : false)
                }
            }
            Rectangle {
                objectName: "StatusIcon"
                width: 10; height: 10; radius: 5
                color: Converters.runningStatusColor(root.viewModel ? root.viewModel.IsRunning : false)
            }
            Text {
                objectName: "StatusText"
                Layout.fillWidth: true
                Layout.preferredWidth: Math.min(implicitWidth, 160)
                text: root.viewModel ? root.viewModel.StatusText : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: ThemeHelper.text
                HoverHandler { id: statusHover }
                ToolTip.visible: statusHover.hovered && (root.viewModel ? root.viewModel.IsRunning : false)
                ToolTip.text: text
            }
            ToolButton {
                objectName: "SettingsButton"
                text: "\u2699"
                Accessible.name: Texts.get("ControlPanel_Settings")
                onClicked: root.viewModel.ShowPersonalizeCommand.Execute(null)
            }
            ToolButton {
                id: menuButton
                objectName: "MoreButton"
                text: "\u22EF"
                Accessible.name: Texts.get("ControlPanel_More")
                onClicked: {
                    root.moreMenu = root.moreMenu || moreMenuComponent.createObject(root);
                    root.moreMenu.popup(menuButton, 0, menuButton.height);
                }
                Rectangle {
                    objectName: "UpdateBadge"
                    visible: root.updateVisible
                    width: 8; height: 8; radius: 4
                    color: ThemeHelper.danger
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                }
            }
            ToolButton {
                objectName: "SourceButton"
                text: "</>"
                Accessible.name: Texts.get("ControlPanel_SourceCode")
                visible: root.sourcePageUrl.length > 0
                onClicked: root.launcher.call(root, root.sourcePageUrl)
            }
        }
    }

    // Made when first opened: a start never shows it, and it is the largest
    // part of the panel.
    property Menu moreMenu: null
    Component {
        id: moreMenuComponent
        Menu {
            id: panelMenu
            objectName: "ControlPanelMenu"
            // As wide as its longest entry: none is cut short.
            width: root.menuWidth(panelMenu)
            MenuItem {
                objectName: "LocalPortItem"
                text: Texts.get("ControlPanel_LocalPort")
                enabled: root.builtIn && root.viewModel.EditLocalPortCommand.canExecute
                onTriggered: root.viewModel.EditLocalPortCommand.Execute(null)
            }
            MenuItem {
                objectName: "LogItem"
                text: Texts.get("ControlPanel_Logs")
                onTriggered: root.viewModel.ShowLogsCommand.Execute(null)
            }
            MenuItem {
                objectName: "ConfigProfilesItem"
                text: Texts.get("ControlPanel_ConfigProfiles")
                onTriggered: root.viewModel.ShowConfigProfilesCommand.Execute(null)
            }
            Menu {
                id: routingSubMenu
                objectName: "RoutingSubMenu"
                width: root.menuWidth(routingSubMenu)
                title: Texts.get("ControlPanel_RoutingMode")
                enabled: root.builtIn
                MenuItem {
                    objectName: "RoutingSmartItem"
                    text: Texts.get("ControlPanel_RoutingSmart")
                    checkable: true
                    autoExclusive: true
                    checked: ViewRules.routingItemChecked(root.viewModel ? root.viewModel.RoutingMode : "", "smart")
                    enabled: root.viewModel ? root.viewModel.SetRoutingModeCommand.canExecute : false
                    onTriggered: {
                        root.viewModel.SetRoutingModeCommand.Execute("smart")
                        checked = Qt.binding(() => ViewRules.routingItemChecked(root.viewModel ? root.viewModel.RoutingMode : "", "smart"))
                    }
                }
                MenuItem {
                    objectName: "RoutingGlobalItem"
                    text: Texts.get("ControlPanel_RoutingGlobal")
                    checkable: true
                    autoExclusive: true
                    checked: ViewRules.routingItemChecked(root.viewModel ? root.viewModel.RoutingMode : "", "global")
                    enabled: root.viewModel ? root.viewModel.SetRoutingModeCommand.canExecute : false
                    onTriggered: {
                        root.viewModel.SetRoutingModeCommand.Execute("global")
                        checked = Qt.binding(() => ViewRules.routingItemChecked(root.viewModel ? root.viewModel.RoutingMode : "", "global"))
                    }
                }
            }
            MenuItem {
                objectName: "CustomRulesItem"
                text: Texts.get("ControlPanel_CustomRules")
                onTriggered: root.viewModel.ShowCustomRulesCommand.Execute(null)
            }
            MenuItem {
                objectName: "DnsItem"
                text: Texts.get("ControlPanel_Dns")
                enabled: root.viewModel ? root.viewModel.ShowDnsSettingsCommand.canExecute : false
                onTriggered: root.viewModel.ShowDnsSettingsCommand.Execute(null)
            }
            MenuSeparator { }
            MenuItem {
                objectName: "SystemProxyItem"
                text: Texts.get("ControlPanel_ProxySystem")
                checkable: true
                autoExclusive: true
                checked: root.viewModel ? root.viewModel.IsGlobalProxyChecked : false
                enabled: root.viewModel ? root.viewModel.IsModeToggleEnabled && root.viewModel.SetProxyModeCommand.canExecute : false
                onTriggered: {
                    root.viewModel.SetProxyModeCommand.Execute("system")
                    checked = Qt.binding(() => root.viewModel ? root.viewModel.IsGlobalProxyChecked : false)
                }
            }
            MenuItem {
                objectName: "NoTakeoverItem"
                text: Texts.get("ControlPanel_ProxyManual")
                checkable: true
                autoExclusive: true
                checked: root.viewModel ? root.viewModel.IsNoTakeoverChecked : false
                enabled: root.viewModel ? root.viewModel.IsModeToggleEnabled && root.viewModel.SetProxyModeCommand.canExecute : false
                onTriggered: {
                    root.viewModel.SetProxyModeCommand.Execute("manual")
                    checked = Qt.binding(() => root.viewModel ? root.viewModel.IsNoTakeoverChecked : false)
                }
            }
            MenuSeparator { visible: root.updateVisible; height: visible ? implicitHeight : 0 }
            MenuItem {
                objectName: "UpdateItem"
                visible: root.updateVisible
                height: visible ? implicitHeight : 0
                text: root.viewModel ? root.viewModel.UpdateMenuText : ""
                enabled: root.viewModel ? root.viewModel.UpdateAppCommand.canExecute : false
                onTriggered: root.viewModel.UpdateAppCommand.Execute(null)
            }
        }
    }
}
