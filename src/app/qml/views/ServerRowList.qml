pragma ComponentBehavior: Bound

import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The servers the list shows, with their context menu. The selection is the
// view model's: rows show it, and a click hands the row to the view model.
ListView {
    id: serversList
    objectName: "ServersListView"

    required property ServerListViewModel viewModel
    // Run by a double click on a row, once the row's server is selected.
    property AsyncRelayCommand switchToSelectedServerCommand: null
    // What a press on a row gives the keyboard focus to.
    property Item focusItem: serversList
    property bool initialScrollDone: false

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    // The first time a row is current, the list scrolls it to its top.
    function queueInitialScroll() {
        if (initialScrollDone || currentIndex < 0)
            return
        Qt.callLater(function () {
            if (serversList.initialScrollDone || serversList.currentIndex < 0 || !serversList.visible)
                return
            serversList.forceLayout()
            serversList.positionViewAtIndex(serversList.currentIndex, ListView.Beginning)
            serversList.initialScrollDone = true
        })
    }
    function openContextMenu(fromElement: bool, x: var, y: var, item: Item, server: ServerEntry): bool {
        const allowed = ViewRules.contextMenuAllowed(viewModel ? viewModel.SelectedServerCount : 0, fromElement,
                                                     server !== null && viewModel && server === viewModel.SelectedServer)
        if (!allowed)
            return false
        const items = ViewRules.contextMenuItems(server.IsFavorite, viewModel.TestServerLatencyCommand.CanExecute(server),
                                                 viewModel.CanEditSelectedServer, viewModel.CanRemoveSelectedServer)
        // Made when first opened: a start opens no menu.
        if (!contextMenu)
            contextMenu = contextMenuComponent.createObject(serversList)
        contextMenu.server = server
        contextMenu.items = items
        if (x !== undefined && x >= 0)
            contextMenu.popup(item, x, y)
        else
            contextMenu.popup(item, 0, item.height)
        return true
    }
    property ServerContextMenu contextMenu: null
    // A double click on a row: its server becomes the selected one, then the
    // switch runs when it can.
    function activateRow(server: ServerEntry) {
        if (viewModel.SelectedServer !== server)
            viewModel.SelectedServer = server
        if (switchToSelectedServerCommand && switchToSelectedServerCommand.CanExecute(null))
            switchToSelectedServerCommand.Execute(null)
    }

    // The view model's selection: the list only shows it and scrolls to it.
    currentIndex: viewModel ? viewModel.CurrentRow : -1
    onCurrentIndexChanged: {
        queueInitialScroll()
        Qt.callLater(keepCurrentInView)
    }
    // The list jumps to a new selection rather than gliding there: the glide
    // goes at a fixed speed, which over the thousands of rows of an import
    // would take minutes and draw every row on the way.
    highlightFollowsCurrentItem: false
    function keepCurrentInView() {
        if (currentIndex >= 0 && currentIndex < count)
            positionViewAtIndex(currentIndex, ListView.Contain)
    }
    Connections {
        target: serversList.viewModel
        // New content shows from its start, or where the selected server is
        // when the content still holds it (a re-sort after a latency result).
        function onVisibleServersReplaced() {
            serversList.positionViewAtBeginning()
            Qt.callLater(serversList.keepCurrentInView)
        }
    }
    // A request to show the selection once more. Its signal's name starts with a
    // capital, which a Connections handler cannot name, so it is followed here.
    property ServerListViewModel followed: null
    function revealSelection() {
        initialScrollDone = false
        queueInitialScroll()
    }
    function follow() {
        if (followed === viewModel)
            return
        if (followed)
            followed.RevealSelectionRequested.disconnect(revealSelection)
        followed = viewModel
        if (followed) {
            followed.bindListView()
            followed.RevealSelectionRequested.connect(revealSelection)
        }
    }
    onViewModelChanged: follow()
    Component.onCompleted: follow()
    Component.onDestruction: if (followed) followed.RevealSelectionRequested.disconnect(revealSelection)

    clip: true
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    model: viewModel ? viewModel.VisibleServers : null
    readonly property bool canReorder: viewModel ? viewModel.CanReorderInCurrentChip : false
    // The row being dragged and where it would land, or -1.
    property int dragFrom: -1
    property int dropIndex: -1
    function dropIndexAt(item, y) {
        const p = item.mapToItem(serversList.contentItem, 0, y)
        const at = serversList.indexAt(10, p.y)
        if (at >= 0)
            return at
        return p.y < 0 ? 0 : serversList.count - 1
    }
    ScrollBar.vertical: ScrollBar { }

    Label {
        objectName: "EmptyListText"
        anchors.centerIn: parent
        width: parent.width - 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: Texts.get("ServerList_Empty")
        textFormat: Text.PlainText
        color: ThemeHelper.subtleText
        visible: serversList.count === 0
    }

    delegate: Rectangle {
        id: row
        objectName: "ServerItem"
        required property int index
        required property var model
        readonly property var server: model.item
        readonly property bool selected: !!serversList.viewModel && serversList.viewModel.SelectedRows.indexOf(row.index) >= 0
        width: ListView.view ? ListView.view.width - 8 : 0
        height: 56
        radius: 6
        color: row.selected ? serversList.withAlpha(ThemeHelper.accent, ThemeHelper.dark ? 0.35 : 0.18)
                        : (rowMouse.containsMouse ? ThemeHelper.windowAlt : "transparent")
        opacity: serversList.dragFrom === row.index ? 0.6 : 1
        // A row waiting in the reuse pool (the list became shorter) is no
        // row on screen: hidden, its ring stops, nothing finds it.
        ListView.onPooled: row.visible = false
        ListView.onReused: row.visible = true

        // The row is drawn with anchors alone: the list makes a screenful of
        // rows as a start shows it, and layouts cost several times as much.
        // The texts end where the gap before the latency column begins.
        readonly property real textRight: width - 10 - 64 - 8
        Rectangle {
            id: badge
            objectName: "ActiveBadge"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: ViewRules.runningColor(true, ThemeHelper.dark)
            visible: row.model.IsActive
            opacity: ViewRules.activeBadgeOpacity(row.model.IsActive)
            scale: ViewRules.activeBadgeScale(row.model.IsActive)
            transformOrigin: Item.Center
            Behavior on opacity { NumberAnimation { duration: 150 } }
            Behavior on scale { NumberAnimation { duration: 150 } }
        }
        // The two lines of text, centred together between the badge (when
        // shown) and the latency column.
        Text {
            id: nameText
            objectName: "NameText"
            x: badge.visible ? badge.x + badge.width + 8 : badge.x
            y: Math.round((row.height - nameText.implicitHeight - 2 - protocolText.implicitHeight) / 2)
            width: row.textRight - x
            text: (row.model.IsFavorite ? "\u2605 " : "") + ViewRules.oneLine(row.model.Name)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 14
            color: ThemeHelper.text
        }
        Text {
            id: protocolText
            objectName: "ProtocolText"
            x: nameText.x
            y: nameText.y + nameText.implicitHeight + 2
            text: row.model.DisplayProtocol
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.bold: true
            color: Converters.colorsVersion >= 0 ? Converters.readableOn(Converters.protocolToBrush(row.model.Protocol), ThemeHelper.surface) : "gray"
        }
        // The host, or for a chain the hint that it has none of its own.
        Text {
            objectName: "HostText"
            x: protocolText.x + Math.ceil(protocolText.implicitWidth) + 6
            anchors.verticalCenter: protocolText.verticalCenter
            width: Math.max(0, row.textRight - x)
            text: row.model.IsChain ? Texts.get("ServerList_ChainHint") : ViewRules.oneLine(row.model.Host) + ":" + row.model.Port
            textFormat: Text.PlainText
            elide: row.model.IsChain ? Text.ElideRight : Text.ElideMiddle
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            font.pixelSize: 11
            color: row.model.IsChain ? protocolText.color : ThemeHelper.subtleText
        }
        Text {
            objectName: "LatencyText"
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: row.model.LatencyText
            textFormat: Text.PlainText
            font.pixelSize: 12
            visible: ViewRules.latencyTextVisible(row.model.HasLatency, row.model.IsTestingLatency)
            color: ViewRules.latencyColor(row.model.LatencyMs, ThemeHelper.dark)
        }
        // Made only while the row is tested: most rows never show it.
        Loader {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            active: row.model.IsTestingLatency
            source: "RowProgressRing.qml"
        }

        MouseArea {
            id: rowMouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            property int pressRow: -1
            onPressed: function (mouse) {
                if (mouse.button === Qt.RightButton)
                    return
                serversList.focusItem.forceActiveFocus()
                if (serversList.viewModel)
                    serversList.viewModel.selectRow(row.index, !!(mouse.modifiers & Qt.ControlModifier),
                                                    !!(mouse.modifiers & Qt.ShiftModifier))
                serversList.queueInitialScroll()
                pressRow = row.index
            }
            onClicked: function (mouse) {
                if (mouse.button === Qt.RightButton)
                    serversList.openContextMenu(true, mouse.x, mouse.y, row, row.server)
            }
            onDoubleClicked: function (mouse) {
                if (mouse.button !== Qt.LeftButton)
                    return
                const server = row.server
                if (server)
                    serversList.activateRow(server)
            }
            // Drag reorder, only where the view model allows it. The
            // handler sits on the mouse area so that it sees the press too.
            DragHandler {
                id: dragHandler
                objectName: "RowDragHandler"
                enabled: serversList.canReorder
                target: null
                xAxis.enabled: false
                onActiveChanged: {
                    if (active) {
                        serversList.dragFrom = row.index
                        serversList.dropIndex = row.index
                        return
                    }
                    const from = serversList.dragFrom
                    const to = serversList.dropIndex
                    serversList.dragFrom = -1
                    serversList.dropIndex = -1
                    // The model applies the reorder rules and saves the order.
                    if (from >= 0 && serversList.model)
                        serversList.model.move(from, to)
                }
                onCentroidChanged: {
                    if (active)
                        serversList.dropIndex = serversList.dropIndexAt(rowMouse, centroid.position.y)
                }
            }
        }
    }
    Keys.onMenuPressed: {
        const item = serversList.itemAtIndex(serversList.currentIndex)
        if (item)
            serversList.openContextMenu(true, undefined, undefined, item, item.server)
    }

    // Where a dragged row would land: above the row under the pointer when
    // the row moves up, below it when it moves down. One for the whole list.
    Rectangle {
        objectName: "DropIndicator"
        parent: serversList.contentItem
        readonly property Item target: serversList.dragFrom >= 0 && serversList.dropIndex !== serversList.dragFrom
                                       ? serversList.itemAtIndex(serversList.dropIndex) : null
        visible: target !== null
        z: 2
        x: target ? target.x : 0
        y: !target ? 0 : (serversList.dropIndex < serversList.dragFrom ? target.y : target.y + target.height - height)
        width: target ? target.width : 0
        height: 2
        color: ThemeHelper.accent
    }

    Component {
        id: contextMenuComponent
        ServerContextMenu {
            viewModel: serversList.viewModel
        }
    }
}
