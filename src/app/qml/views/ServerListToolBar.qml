pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The server list's tool bar: add, edit, remove, latency test with its mode,
// sort and the filter toggle.
RowLayout {
    id: root
    objectName: "ServerListToolBar"
    spacing: 4

    required property ServerListViewModel viewModel

    // The menus are made when first opened: a start opens none of them, and
    // together they cost more to make than the rest of the pane.
    property Menu addMenu: null
    property Menu modeMenu: null
    property Menu sortMenu: null
    function madeMenu(menu, component, owner) {
        return menu ? menu : component.createObject(owner)
    }
    function popupBelow(menu, owner) {
        menu.popup(owner, 0, owner.height)
        return menu
    }

    ToolButton {
        id: addButton
        objectName: "AddButton"
        text: "+"
        font.pixelSize: 18
        Accessible.name: Texts.get("ServerList_Add")
        ToolTip.visible: hovered
        ToolTip.text: Texts.get("ServerList_Add")
        onClicked: root.addMenu = root.popupBelow(root.madeMenu(root.addMenu, addMenuComponent, addButton), addButton)
        Component {
            id: addMenuComponent
            Menu {
                objectName: "AddMenu"
                MenuItem {
                    text: Texts.get("ServerList_ImportFromLink")
                    enabled: root.viewModel ? root.viewModel.ImportFromLinkCommand.canExecute : false
                    onTriggered: root.viewModel.ImportFromLinkCommand.Execute(null)
                }
                MenuItem {
                    text: Texts.get("ServerList_Subscriptions")
                    enabled: root.viewModel ? root.viewModel.OpenSubscriptionsCommand.canExecute : false
                    onTriggered: root.viewModel.OpenSubscriptionsCommand.Execute(null)
                }
                MenuItem {
                    text: Texts.get("ServerList_AddManual")
                    enabled: root.viewModel ? root.viewModel.AddManualCommand.canExecute : false
                    onTriggered: root.viewModel.AddManualCommand.Execute(null)
                }
                MenuItem {
                    text: Texts.get("ServerList_AddChain")
                    enabled: root.viewModel ? root.viewModel.AddChainProxyCommand.canExecute : false
                    onTriggered: root.viewModel.AddChainProxyCommand.Execute(null)
                }
            }
        }
    }
    ToolButton {
        objectName: "EditButton"
        // The palette sets one text colour for every state: dim by hand.
        opacity: enabled ? 1 : 0.4
        text: "\u270E"
        enabled: root.viewModel ? root.viewModel.CanEditSelectedServer && root.viewModel.EditServerCommand.canExecute : false
        Accessible.name: Texts.get("ServerList_Edit")
        ToolTip.visible: hovered
        ToolTip.text: Texts.get("ServerList_Edit")
        onClicked: root.viewModel.EditServerCommand.Execute(null)
    }
    ToolButton {
        objectName: "RemoveButton"
        // The palette sets one text colour for every state: dim by hand.
        opacity: enabled ? 1 : 0.4
        text: "\u2212"
        font.pixelSize: 18
        enabled: root.viewModel ? root.viewModel.CanRemoveSelectedServer && root.viewModel.RemoveServerCommand.canExecute : false
        Accessible.name: Texts.get("ServerList_Delete")
        ToolTip.visible: hovered
        ToolTip.text: Texts.get("ServerList_Delete")
        onClicked: root.viewModel.RemoveServerCommand.Execute(null)
    }
    ToolButton {
        id: testButton
        objectName: "TestButton"
        // The palette sets one text colour for every state: dim by hand.
        opacity: enabled ? 1 : 0.4
        readonly property bool testing: root.viewModel ? root.viewModel.IsTestingLatencies : false
        readonly property string mode: root.viewModel ? root.viewModel.LatencyTestMode : "connect"
        enabled: root.viewModel ? root.viewModel.TestAllLatenciesCommand.canExecute : false
        Accessible.name: Texts.get("ServerList_TestLatencyTooltip")
        ToolTip.visible: hovered
        ToolTip.text: Texts.get("ServerList_TestLatencyTooltip")
        onClicked: root.viewModel.TestAllLatenciesCommand.Execute(null)
        onPressAndHold: root.modeMenu = root.popupBelow(root.madeMenu(root.modeMenu, modeMenuComponent, modeButton), testButton)
        contentItem: Item {
            implicitWidth: 28
            implicitHeight: 20
            Label {
                objectName: "TestIdleIcon"
                anchors.centerIn: parent
                text: "\u26A1"
                color: ThemeHelper.text
                visible: !testButton.testing
            }
            BusyIndicator {
                objectName: "TestProgressRing"
                anchors.centerIn: parent
                width: 20
                height: 20
                running: testButton.testing
                visible: testButton.testing
            }
            Rectangle {
                objectName: "ConnectModeIndicator"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 6; height: 6; radius: 3
                color: ThemeHelper.accent
                visible: ViewRules.connectModeIconVisible(testButton.mode)
            }
            Rectangle {
                objectName: "RealModeIndicator"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: 6; height: 6
                color: ThemeHelper.danger
                visible: ViewRules.realModeIconVisible(testButton.mode)
            }
        }
    }
    ToolButton {
        id: modeButton
        objectName: "TestModeButton"
        text: "\u25BE"
        Accessible.name: Texts.get("ServerList_TestModeTooltip")
        onClicked: root.modeMenu = root.popupBelow(root.madeMenu(root.modeMenu, modeMenuComponent, modeButton), modeButton)
        Component {
            id: modeMenuComponent
            Menu {
                MenuItem {
                    objectName: "TestModeConnectItem"
                    text: Texts.get("ServerList_TestModeConnect")
                    checkable: true
                    checked: root.viewModel ? root.viewModel.LatencyTestMode !== "real" : true
                    onTriggered: if (root.viewModel && root.viewModel.LatencyTestMode !== "connect") root.viewModel.LatencyTestMode = "connect"
                }
                MenuItem {
                    objectName: "TestModeRealItem"
                    text: Texts.get("ServerList_TestModeReal")
                    checkable: true
                    checked: root.viewModel ? root.viewModel.LatencyTestMode === "real" : false
                    onTriggered: if (root.viewModel && root.viewModel.LatencyTestMode !== "real") root.viewModel.LatencyTestMode = "real"
                }
            }
        }
    }
    Item { Layout.fillWidth: true }
    ToolButton {
        id: sortButton
        objectName: "SortButton"
        text: "\u21C5"
        Accessible.name: Texts.get("ServerList_SortTooltip")
        ToolTip.visible: hovered
        ToolTip.text: Texts.get("ServerList_SortTooltip")
        onClicked: root.sortMenu = root.popupBelow(root.madeMenu(root.sortMenu, sortMenuComponent, sortButton), sortButton)
        Component {
            id: sortMenuComponent
            Menu {
                objectName: "SortMenu"
                MenuItem {
                    objectName: "SortDefaultItem"
                    text: Texts.get("ServerList_SortDefault"); checkable: true; autoExclusive: true
                    checked: root.viewModel ? root.viewModel.IsSortDefault : true
                    onTriggered: root.viewModel.IsSortDefault = true
                }
                MenuItem {
                    objectName: "SortActiveItem"
                    text: Texts.get("ServerList_SortActive"); checkable: true; autoExclusive: true
                    enabled: root.viewModel ? root.viewModel.CanSortByActive : false
                    checked: root.viewModel ? root.viewModel.IsSortActive : false
                    onTriggered: root.viewModel.IsSortActive = true
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.get("ServerList_SortActiveHint")
                }
                MenuItem {
                    objectName: "SortProtocolItem"
                    text: Texts.get("ServerList_SortProtocol"); checkable: true; autoExclusive: true
                    checked: root.viewModel ? root.viewModel.IsSortProtocol : false
                    onTriggered: root.viewModel.IsSortProtocol = true
                }
                MenuItem {
                    objectName: "SortLatencyItem"
                    text: Texts.get("ServerList_SortLatency"); checkable: true; autoExclusive: true
                    enabled: root.viewModel ? root.viewModel.CanSortByLatency : false
                    checked: root.viewModel ? root.viewModel.IsSortLatency : false
                    onTriggered: root.viewModel.IsSortLatency = true
                }
            }
        }
    }
    ToolButton {
        objectName: "FilterToggle"
        text: "\u2630"
        checkable: true
        visible: root.viewModel ? root.viewModel.IsChipBarVisible : false
        checked: root.viewModel ? root.viewModel.IsFilterPanelOpen : false
        onToggled: root.viewModel.IsFilterPanelOpen = checked
        Accessible.name: Texts.get("ServerList_FilterTooltip")
        ToolTip.visible: hovered
        ToolTip.text: Texts.get("ServerList_FilterTooltip")
    }
}
