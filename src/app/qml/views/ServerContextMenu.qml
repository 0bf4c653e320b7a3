pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Pelagon

// The menu of a server row: latency test, favourite, edit, share and remove, as
// ViewRules lists them for the row.
Menu {
    id: serverMenu
    objectName: "ServerContextMenu"
    // The row's server and the entries ViewRules gives for it.
    property ServerEntry server
    property var items: []
    signal actionChosen(string action, ServerEntry server)
    MenuItem {
        readonly property var entry: serverMenu.items.length > 0 ? serverMenu.items[0] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.actionChosen(entry ? entry.action : "", serverMenu.server)
    }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 1 ? serverMenu.items[1] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.actionChosen(entry ? entry.action : "", serverMenu.server)
    }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 2 ? serverMenu.items[2] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.actionChosen(entry ? entry.action : "", serverMenu.server)
    }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 3 ? serverMenu.items[3] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.actionChosen(entry ? entry.action : "", serverMenu.server)
    }
    MenuSeparator { }
    MenuItem {
        readonly property var entry: serverMenu.items.length > 5 ? serverMenu.items[5] : null
        objectName: entry ? "ContextItem_" + entry.action : ""
        text: entry ? Texts.get(entry.textKey) : ""
        enabled: entry ? entry.enabled : false
        onTriggered: serverMenu.actionChosen(entry ? entry.action : "", serverMenu.server)
    }
}
