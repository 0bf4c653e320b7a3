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
    onCurrentIndexChanged: queueInitialScroll()
    Connections {
        target: serversList.viewModel
        // New content shows from its start.
        function onVisibleServersReplaced() { serversList.positionViewAtBeginning() }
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

        // Where a dragged row would land: above this row when it moves
        // up, below it when it moves down.
        Rectangle {
            objectName: "DropIndicator"
            readonly property bool shown: serversList.dragFrom >= 0 && serversList.dropIndex === row.index
                                          && serversList.dropIndex !== serversList.dragFrom
            visible: shown
            width: parent.width
            height: 2
            y: serversList.dropIndex < serversList.dragFrom ? 0 : parent.height - height
            color: ThemeHelper.accent
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            spacing: 8

            Rectangle {
                objectName: "ActiveBadge"
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: ViewRules.runningColor(true, ThemeHelper.dark)
                visible: row.model.IsActive
                opacity: ViewRules.activeBadgeOpacity(row.model.IsActive)
                scale: ViewRules.activeBadgeScale(row.model.IsActive)
                transformOrigin: Item.Center
                Behavior on opacity { NumberAnimation { duration: 150 } }
                Behavior on scale { NumberAnimation { duration: 150 } }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "NameText"
                    Layout.fillWidth: true
                    text: (row.model.IsFavorite ? "\u2605 " : "") + ViewRules.oneLine(row.model.Name)
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 14
                    color: ThemeHelper.text
                }
                RowLayout {
                    spacing: 6
                    Text {
                        objectName: "ProtocolText"
                        text: row.model.DisplayProtocol
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        font.bold: true
                        color: Converters.colorsVersion >= 0 ? Converters.readableOn(Converters.protocolToBrush(row.model.Protocol), ThemeHelper.surface) : "gray"
                    }
                    Text {
                        objectName: "HostText"
                        Layout.fillWidth: true
                        visible: !row.model.IsChain
                        text: ViewRules.oneLine(row.model.Host) + ":" + row.model.Port
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: 11
                        color: ThemeHelper.subtleText
                    }
                    Text {
                        objectName: "ChainText"
                        Layout.fillWidth: true
                        visible: row.model.IsChain
                        text: Texts.get("ServerList_ChainHint")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Converters.readableOn(Converters.protocolToBrush(row.model.Protocol), ThemeHelper.surface)
                    }
                }
            }
            Item {
                Layout.preferredWidth: 64
                Layout.fillHeight: true
                Text {
                    objectName: "LatencyText"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.model.LatencyText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    visible: ViewRules.latencyTextVisible(row.model.HasLatency, row.model.IsTestingLatency)
                    color: ViewRules.latencyColor(row.model.LatencyMs, ThemeHelper.dark)
                }
                // A light ring (a search refreshes the rows on screen at every
                // keystroke): a dot circling a faint track while the row is tested.
                Item {
                    id: rowRing
                    objectName: "RowProgressRing"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    visible: row.model.IsTestingLatency
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: Texts.get("ServerList_TestingNodeLatency")
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: serversList.withAlpha(ThemeHelper.accent, 0.3)
                    }
                    Rectangle {
                        x: parent.width / 2 - width / 2
                        y: 0
                        width: 6
                        height: 6
                        radius: 3
                        color: ThemeHelper.accent
                    }
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                        running: rowRing.visible
                    }
                }
            }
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

    Component {
        id: contextMenuComponent
        ServerContextMenu {
            viewModel: serversList.viewModel
        }
    }
}
