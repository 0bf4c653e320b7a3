pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Pelagon

// The menu of a server row: latency test, favourite, edit, share and remove, as
// ViewRules lists them for the row, in its order. Each entry runs its own
// command of the list's view model.
Menu {
    id: serverMenu
    objectName: "ServerContextMenu"
    // The list's view model, the row's server and the entries ViewRules gives for it.
    property ServerListViewModel viewModel: null
    property ServerEntry server
    property var items: []
    MenuItem {
        readonly property var entry: serverMenu.items.length > 0 ? serverMenu.items[0] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.viewModel.TestServerLatencyCommand.Execute(serverMenu.server)
    }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 1 ? serverMenu.items[1] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.viewModel.ToggleFavoriteCommand.Execute(null)
    }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 2 ? serverMenu.items[2] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.viewModel.EditServerCommand.Execute(null)
    }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 3 ? serverMenu.items[3] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.viewModel.ShareServerCommand.Execute(null)
    }
    MenuSeparator { }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 5 ? serverMenu.items[5] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.viewModel.RemoveServerCommand.Execute(null)
    }
}
