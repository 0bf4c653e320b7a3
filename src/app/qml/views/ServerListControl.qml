pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The server list pane: tool bar, group chips, search with suggestions and the
// list itself. Every rule comes from ViewRules or the view model; this file only
// binds and forwards input.
Control {
    id: root
    objectName: "ServerListControl"

    // Set once by the main window.
    property var viewModel: null
    property var switchToSelectedServerCommand: null

    // Rows currently selected in the list, in the list's order.
    property var selectedRows: []
    property bool initialScrollDone: false

    // Controls inside follow the theme whatever window hosts the view.
    ThemePalette {}

    implicitWidth: 380
    implicitHeight: 560

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function run(command, parameter) {
        if (command)
            command.Execute(parameter === undefined ? null : parameter)
    }
    function canRun(command, parameter) {
        return !!command && command.CanExecute(parameter === undefined ? null : parameter)
    }
    // For enabled bindings: follows the command's changes of mind.
    function canRunNow(command) {
        return !!command && command.canExecute
    }
    function selectServer(server) {
        if (viewModel && viewModel.SelectedServer !== server)
            viewModel.SelectedServer = server
    }
    // The list's selection goes to the view model as rows; servers are never
    // handed around in script (see the view model's faces).
    function publishSelection() {
        if (viewModel)
            viewModel.setSelectedRows(selectedRows)
    }
    // The list's content was replaced: a selected server it no longer shows is
    // unselected, as a list bound both ways to the selection does, and the new
    // content shows from its start.
    function onVisibleServersReset() {
        serversList.positionViewAtBeginning()
        if (viewModel && viewModel.SelectedServer && viewModel.visibleIndexOf(viewModel.SelectedServer) < 0)
            viewModel.SelectedServer = null
        syncSelectionFromViewModel()
    }
    function syncSelectionFromViewModel() {
        const row = viewModel && viewModel.SelectedServer ? viewModel.visibleIndexOf(viewModel.SelectedServer) : -1
        if (row < 0) {
            selectedRows = []
        } else if (selectedRows.indexOf(row) < 0 || selectedRows.length === 0) {
            selectedRows = [row]
        }
        serversList.currentIndex = row
        queueInitialScroll()
    }
    function queueInitialScroll() {
        if (initialScrollDone || serversList.currentIndex < 0)
            return
        Qt.callLater(function () {
            if (root.initialScrollDone || serversList.currentIndex < 0 || !root.visible)
                return
            serversList.forceLayout()
            serversList.positionViewAtIndex(serversList.currentIndex, ListView.Beginning)
            root.initialScrollDone = true
        })
    }
    // Submit rule: exact name ignoring case, then the first that contains it.
    function submitSearch(text) {
        if (!viewModel)
            return
        const index = ViewRules.submitMatch(viewModel.serverNames(), text)
        if (index >= 0)
            searchBox.setTextQuietly(viewModel.selectServerAt(index))
    }
    function chooseSuggestion(index) {
        if (!viewModel || index < 0)
            return
        // Only the box shows the full name; the query stays what was typed.
        searchBox.setTextQuietly(viewModel.selectSuggestion(index))
        suggestionPopup.close()
    }
    function openContextMenu(fromElement, x, y, item) {
        const server = item ? item.server : null
        const allowed = ViewRules.contextMenuAllowed(viewModel ? viewModel.SelectedServerCount : 0, fromElement,
                                                     server !== null && viewModel && server === viewModel.SelectedServer)
        if (!allowed)
            return false
        root.contextMenu = madeMenu(root.contextMenu, contextMenuComponent, root)
        const contextMenu = root.contextMenu
        contextMenu.server = server
        contextMenu.items = ViewRules.contextMenuItems(server.IsFavorite,
                                                       canRun(viewModel.TestServerLatencyCommand, server),
                                                       viewModel.CanEditSelectedServer,
                                                       viewModel.CanRemoveSelectedServer)
        if (x !== undefined && x >= 0)
            contextMenu.popup(item, x, y)
        else
            contextMenu.popup(item, 0, item.height)
        return true
    }
    // The menus are made when first opened: a start opens none of them, and
    // together they cost more to make than the rest of the pane.
    property Menu addMenu: null
    property Menu modeMenu: null
    property Menu sortMenu: null
    property Menu contextMenu: null
    function madeMenu(menu, component, owner) {
        return menu ? menu : component.createObject(owner)
    }
    function popupBelow(menu, owner) {
        menu.popup(owner, 0, owner.height)
        return menu
    }
    function runMenuAction(action, server) {
        switch (action) {
        case "testLatency": run(viewModel.TestServerLatencyCommand, server); break
        case "toggleFavorite": run(viewModel.ToggleFavoriteCommand); break
        case "edit": run(viewModel.EditServerCommand); break
        case "share": run(viewModel.ShareServerCommand); break
        case "remove": run(viewModel.RemoveServerCommand); break
        }
    }

    // The view model's selection and reveal requests, followed for the view
    // model currently set.
    property var watchedViewModel: null
    function watchViewModel() {
        if (watchedViewModel === viewModel)
            return
        unwatchViewModel()
        watchedViewModel = viewModel
        if (viewModel) {
            viewModel.selectedServerChanged.connect(syncSelectionFromViewModel)
            viewModel.RevealSelectionRequested.connect(revealSelection)
            viewModel.VisibleServers.modelReset.connect(onVisibleServersReset)
            // The rows on screen stay and take the new content in place.
            viewModel.VisibleServers.contentReplaced.connect(onVisibleServersReset)
            viewModel.VisibleServers.rowsMoved.connect(syncSelectionFromViewModel)
        }
    }
    function unwatchViewModel() {
        if (!watchedViewModel)
            return
        watchedViewModel.selectedServerChanged.disconnect(syncSelectionFromViewModel)
        watchedViewModel.RevealSelectionRequested.disconnect(revealSelection)
        watchedViewModel.VisibleServers.modelReset.disconnect(onVisibleServersReset)
        watchedViewModel.VisibleServers.contentReplaced.disconnect(onVisibleServersReset)
        watchedViewModel.VisibleServers.rowsMoved.disconnect(syncSelectionFromViewModel)
        watchedViewModel = null
    }
    function revealSelection() {
        initialScrollDone = false
        syncSelectionFromViewModel()
    }
    onViewModelChanged: {
        watchViewModel()
        syncSelectionFromViewModel()
    }
    Component.onCompleted: watchViewModel()
    Component.onDestruction: unwatchViewModel()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 8

        // Tool bar: add, edit, remove, latency test with its mode, sort, filter.
        RowLayout {
            Layout.fillWidth: true
            spacing: 4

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
                            enabled: root.canRunNow(root.viewModel ? root.viewModel.ImportFromLinkCommand : null)
                            onTriggered: root.run(root.viewModel.ImportFromLinkCommand)
                        }
                        MenuItem {
                            text: Texts.get("ServerList_Subscriptions")
                            enabled: root.canRunNow(root.viewModel ? root.viewModel.OpenSubscriptionsCommand : null)
                            onTriggered: root.run(root.viewModel.OpenSubscriptionsCommand)
                        }
                        MenuItem {
                            text: Texts.get("ServerList_AddManual")
                            enabled: root.canRunNow(root.viewModel ? root.viewModel.AddManualCommand : null)
                            onTriggered: root.run(root.viewModel.AddManualCommand)
                        }
                        MenuItem {
                            text: Texts.get("ServerList_AddChain")
                            enabled: root.canRunNow(root.viewModel ? root.viewModel.AddChainProxyCommand : null)
                            onTriggered: root.run(root.viewModel.AddChainProxyCommand)
                        }
                    }
                }
            }
            ToolButton {
                objectName: "EditButton"
                // The palette sets one text colour for every state: dim by hand.
                opacity: enabled ? 1 : 0.4
                text: "\u270E"
                enabled: root.viewModel ? root.viewModel.CanEditSelectedServer && root.canRunNow(root.viewModel.EditServerCommand) : false
                Accessible.name: Texts.get("ServerList_Edit")
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("ServerList_Edit")
                onClicked: root.run(root.viewModel.EditServerCommand)
            }
            ToolButton {
                objectName: "RemoveButton"
                // The palette sets one text colour for every state: dim by hand.
                opacity: enabled ? 1 : 0.4
                text: "\u2212"
                font.pixelSize: 18
                enabled: root.viewModel ? root.viewModel.CanRemoveSelectedServer && root.canRunNow(root.viewModel.RemoveServerCommand) : false
                Accessible.name: Texts.get("ServerList_Delete")
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("ServerList_Delete")
                onClicked: root.run(root.viewModel.RemoveServerCommand)
            }
            ToolButton {
                id: testButton
                objectName: "TestButton"
                // The palette sets one text colour for every state: dim by hand.
                opacity: enabled ? 1 : 0.4
                readonly property bool testing: root.viewModel ? root.viewModel.IsTestingLatencies : false
                readonly property string mode: root.viewModel ? root.viewModel.LatencyTestMode : "connect"
                enabled: root.canRunNow(root.viewModel ? root.viewModel.TestAllLatenciesCommand : null)
                Accessible.name: Texts.get("ServerList_TestLatencyTooltip")
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("ServerList_TestLatencyTooltip")
                onClicked: root.run(root.viewModel.TestAllLatenciesCommand)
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

        // Group chips.
        ListView {
            id: chipBar
            objectName: "GroupSelector"
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            visible: root.viewModel ? root.viewModel.IsFilterBarVisible : false
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            model: root.viewModel ? root.viewModel.GroupChips : null
            delegate: Rectangle {
                id: chip
                objectName: "GroupChip"
                required property var model
                readonly property bool selected: !!root.viewModel && chip.model.item === root.viewModel.SelectedChip
                readonly property string chipText: ViewRules.oneLine(chip.model.DisplayName)
                height: 28
                width: Math.min(chipText.implicitWidth + 20, 180)
                radius: 14
                color: selected ? ThemeHelper.accent : ThemeHelper.windowAlt
                border.color: ThemeHelper.border
                Text {
                    id: chipText
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: chip.chipText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: chip.selected ? ThemeHelper.accentText : ThemeHelper.text
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.viewModel.SelectedChip = chip.model.item
                }
            }
        }

        // Search with suggestions.
        TextField {
            id: searchBox
            objectName: "ServerSearchBox"
            Layout.fillWidth: true
            placeholderText: Texts.get("ServerList_SearchPlaceholder")
            color: ThemeHelper.text
            placeholderTextColor: ThemeHelper.subtleText
            property bool quiet: false
            // The suggestions live in the view model (SearchSuggestions); a new
            // answer starts with none of them highlighted.
            function updateSuggestions(query) {
                if (!root.viewModel)
                    return
                const count = root.viewModel.updateSearchSuggestions(query)
                suggestionView.currentIndex = -1
                suggestionView.positionViewAtBeginning()
                if (count > 0)
                    suggestionPopup.open()
                else
                    suggestionPopup.close()
            }
            function setTextQuietly(value) {
                quiet = true
                text = value
                quiet = false
            }
            onTextEdited: {
                if (quiet || !root.viewModel)
                    return
                const query = ViewRules.searchQueryFromText(text)
                root.viewModel.SearchQuery = query
                updateSuggestions(query)
            }
            onAccepted: {
                if (suggestionPopup.opened && suggestionView.currentIndex >= 0) {
                    root.chooseSuggestion(suggestionView.currentIndex)
                    return
                }
                suggestionPopup.close()
                root.submitSearch(text)
            }
            Keys.onDownPressed: {
                if (suggestionPopup.opened)
                    suggestionView.incrementCurrentIndex()
            }
            Keys.onUpPressed: {
                if (suggestionPopup.opened)
                    suggestionView.decrementCurrentIndex()
            }
            Keys.onEscapePressed: suggestionPopup.close()

            Popup {
                id: suggestionPopup
                objectName: "SuggestionPopup"
                y: searchBox.height
                width: searchBox.width
                height: Math.min(suggestionView.contentHeight + 2, 240)
                padding: 1
                background: Rectangle { color: ThemeHelper.surface; border.color: ThemeHelper.border; radius: 4 }
                onOpened: suggestionView.currentIndex = -1
                ListView {
                    id: suggestionView
                    objectName: "SuggestionList"
                    anchors.fill: parent
                    clip: true
                    model: root.viewModel ? root.viewModel.SearchSuggestions : null
                    // Kept from one keystroke to the next: a new answer refreshes them in place.
                    delegate: Rectangle {
                        id: suggestion
                        required property var model
                        required property int index
                        readonly property bool current: ListView.isCurrentItem
                        width: ListView.view ? ListView.view.width : 0
                        height: 30
                        color: current ? root.withAlpha(ThemeHelper.accent, ThemeHelper.dark ? 0.35 : 0.18)
                                       : (suggestionHover.hovered ? ThemeHelper.windowAlt : "transparent")
                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            text: ViewRules.oneLine(suggestion.model.Name)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            verticalAlignment: Text.AlignVCenter
                            horizontalAlignment: Text.AlignLeft
                            color: ThemeHelper.text
                        }
                        HoverHandler { id: suggestionHover }
                        TapHandler { onTapped: root.chooseSuggestion(suggestion.index) }
                    }
                }
            }
        }

        // The servers.
        ListView {
            id: serversList
            objectName: "ServersListView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            model: root.viewModel ? root.viewModel.VisibleServers : null
            readonly property bool canReorder: root.viewModel ? root.viewModel.CanReorderInCurrentChip : false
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
            onCountChanged: root.syncSelectionFromViewModel()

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
                readonly property bool selected: root.selectedRows.indexOf(row.index) >= 0
                width: ListView.view ? ListView.view.width - 8 : 0
                height: 56
                radius: 6
                color: row.selected ? root.withAlpha(ThemeHelper.accent, ThemeHelper.dark ? 0.35 : 0.18)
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
                                border.color: root.withAlpha(ThemeHelper.accent, 0.3)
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
                        root.forceActiveFocus()
                        let rows = root.selectedRows.slice()
                        if (mouse.modifiers & Qt.ControlModifier) {
                            const at = rows.indexOf(row.index)
                            if (at >= 0) rows.splice(at, 1); else rows.push(row.index)
                        } else if ((mouse.modifiers & Qt.ShiftModifier) && serversList.currentIndex >= 0) {
                            rows = []
                            const a = Math.min(serversList.currentIndex, row.index)
                            const b = Math.max(serversList.currentIndex, row.index)
                            for (let i = a; i <= b; ++i) rows.push(i)
                        } else {
                            rows = [row.index]
                        }
                        rows.sort((x, y) => x - y)
                        root.selectedRows = rows
                        serversList.currentIndex = row.index
                        root.queueInitialScroll()
                        root.publishSelection()
                        pressRow = row.index
                    }
                    onClicked: function (mouse) {
                        if (mouse.button === Qt.RightButton)
                            root.openContextMenu(true, mouse.x, mouse.y, row)
                    }
                    onDoubleClicked: function (mouse) {
                        if (mouse.button !== Qt.LeftButton)
                            return
                        const server = row.server
                        if (!server)
                            return
                        if (root.viewModel.SelectedServer !== server)
                            root.selectServer(server)
                        if (root.switchToSelectedServerCommand && root.canRun(root.switchToSelectedServerCommand))
                            root.run(root.switchToSelectedServerCommand)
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
                    root.openContextMenu(true, undefined, undefined, item)
            }
        }
    }

    Component {
        id: contextMenuComponent
        Menu {
            id: serverMenu
            objectName: "ServerContextMenu"
            property var server: null
            property var items: []
            MenuItem {
                readonly property var entry: serverMenu.items.length > 0 ? serverMenu.items[0] : null
                objectName: entry ? "ContextItem_" + entry.action : ""
                text: entry ? Texts.get(entry.textKey) : ""
                enabled: entry ? entry.enabled : false
                onTriggered: root.runMenuAction(entry ? entry.action : "", serverMenu.server)
            }
            MenuItem {
                readonly property var entry: serverMenu.items.length > 1 ? serverMenu.items[1] : null
                objectName: entry ? "ContextItem_" + entry.action : ""
                text: entry ? Texts.get(entry.textKey) : ""
                enabled: entry ? entry.enabled : false
                onTriggered: root.runMenuAction(entry ? entry.action : "", serverMenu.server)
            }
            MenuItem {
                readonly property var entry: serverMenu.items.length > 2 ? serverMenu.items[2] : null
                objectName: entry ? "ContextItem_" + entry.action : ""
                text: entry ? Texts.get(entry.textKey) : ""
                enabled: entry ? entry.enabled : false
                onTriggered: root.runMenuAction(entry ? entry.action : "", serverMenu.server)
            }
            MenuItem {
                readonly property var entry: serverMenu.items.length > 3 ? serverMenu.items[3] : null
                objectName: entry ? "ContextItem_" + entry.action : ""
                text: entry ? Texts.get(entry.textKey) : ""
                enabled: entry ? entry.enabled : false
                onTriggered: root.runMenuAction(entry ? entry.action : "", serverMenu.server)
            }
            MenuSeparator { }
            MenuItem {
                readonly property var entry: serverMenu.items.length > 5 ? serverMenu.items[5] : null
                objectName: entry ? "ContextItem_" + entry.action : ""
                text: entry ? Texts.get(entry.textKey) : ""
                enabled: entry ? entry.enabled : false
                onTriggered: root.runMenuAction(entry ? entry.action : "", serverMenu.server)
            }
        }
    }
}
