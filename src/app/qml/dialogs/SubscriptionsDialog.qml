pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The subscriptions: a page that adds one by its URL and a page that lists
// them with update, edit and delete per row and an update of all. The page
// state, texts and commands are the view model's; the buttons per page and
// the edit panel's rules come from the dialog model.
Dialog {
    id: dialog
    required property SubscriptionsDialogModel model
    // The caller may drop the view model as soon as the dialog closed, before
    // the dialog itself is gone: every binding reads it guarded.
    required property ManageSubscriptionsViewModel viewModel
    // 1 the add page's Add, 0 Cancel, Done or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    padding: 20
    topPadding: 12
    contentWidth: 480
    // One height for both pages, so switching pages does not move the buttons.
    contentHeight: 340
    property int chosenButton: 0
    onClosed: {
        editPanel.close();
        deletePanel.close();
        dialog.closedWith(dialog.chosenButton);
    }

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    function accept() {
        if (!dialog.model.primaryEnabled)
            return;
        // A URL that cannot be fetched keeps the dialog open with the reason.
        if (!dialog.model.confirmAdd())
            return;
        dialog.chosenButton = 1;
        dialog.close();
    }
    function openEdit(button: Item, row: var) {
        dialog.model.beginEdit(row);
        editUrlBox.text = dialog.model.editUrl;
        editNameBox.text = dialog.model.editName;
        editPanel.show(button);
    }

    background: Rectangle {
        color: ThemeHelper.surface
        border.color: ThemeHelper.border
        radius: 8
    }

    component BoxBackground: Rectangle {
        property bool focused: false
        color: ThemeHelper.window
        border.color: focused ? ThemeHelper.accent : ThemeHelper.border
        radius: 4
    }

    component PageButton: Button {
        id: pageButton
        required property int page
        property string tip: ""
        checkable: true
        checked: (dialog.viewModel?.SelectedIndex ?? 0) === pageButton.page
        leftPadding: 14
        rightPadding: 14
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        ToolTip.visible: pageButton.hovered
        ToolTip.text: pageButton.tip
        ToolTip.delay: 600
        contentItem: Label {
            text: pageButton.text
            color: pageButton.checked ? ThemeHelper.accentText : ThemeHelper.text
            horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
            radius: 4
            color: pageButton.checked ? ThemeHelper.accent : (pageButton.hovered ? ThemeHelper.windowAlt : "transparent")
        }
        onClicked: dialog.viewModel.SelectedIndex = pageButton.page
    }

    // A panel that opens under the button that asked for it, inside the dialog.
    component RowPanel: Popup {
        id: panel
        property var row: null
        function show(anchor: Item) {
            const p = anchor.mapToItem(dialog.contentItem, 0, anchor.height + 4);
            panel.x = Math.max(0, Math.min(p.x + anchor.width - panel.width, dialog.availableWidth - panel.width));
            panel.y = p.y;
            panel.open();
        }
        modal: false
        focus: true
        padding: 14
        palette: dialog.palette
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle {
            color: ThemeHelper.surface
            border.color: ThemeHelper.border
            radius: 6
        }
    }

    header: ColumnLayout {
        spacing: 10
        RowLayout {
            spacing: 4
            Layout.topMargin: 16
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            PageButton {
                objectName: "addPageButton"
                page: 0
                text: Texts.get("Subscription_PageAdd")
                tip: Texts.get("Subscription_AddTooltip")
            }
            PageButton {
                objectName: "managePageButton"
                page: 1
                text: Texts.get("Subscription_PageManage")
                tip: Texts.get("Subscription_ManageTooltip")
            }
            Item { Layout.fillWidth: true }
        }
        Label {
            objectName: "titleText"
            text: (dialog.viewModel?.DialogTitle ?? "")
            font.pixelSize: 18
            font.bold: true
            color: ThemeHelper.text
            elide: Text.ElideRight
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: (dialog.viewModel?.SelectedIndex ?? 0) === 0 ? 0 : 1

        // The add page.
        ColumnLayout {
            spacing: 6
            visible: (dialog.viewModel?.AddPageVisibility ?? 1) === 0
            Label {
                text: Texts.get("Subscription_UrlLabel")
                color: ThemeHelper.text
            }
            TextField {
                id: urlBox
                objectName: "urlBox"
                text: (dialog.viewModel?.SubscriptionUrl ?? "")
                placeholderText: Texts.get("Subscription_UrlPlaceholder")
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                focus: true
                Layout.fillWidth: true
                background: BoxBackground { focused: urlBox.activeFocus }
                onTextEdited: dialog.viewModel.SubscriptionUrl = text
                Keys.onReturnPressed: dialog.accept()
            }
            Label {
                objectName: "urlErrorText"
                visible: text.length > 0
                text: (dialog.viewModel?.SubscriptionUrlError ?? "")
                textFormat: Text.PlainText
                color: ThemeHelper.danger
                font.pixelSize: 12
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                text: Texts.get("Subscription_NameLabel")
                color: ThemeHelper.text
                Layout.topMargin: 8
            }
            TextField {
                id: nameBox
                objectName: "nameBox"
                text: (dialog.viewModel?.SubscriptionName ?? "")
                placeholderText: Texts.get("Subscription_NamePlaceholder")
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                Layout.fillWidth: true
                background: BoxBackground { focused: nameBox.activeFocus }
                onTextEdited: dialog.viewModel.SubscriptionName = text
                Keys.onReturnPressed: dialog.accept()
            }
            Item { Layout.fillHeight: true }
        }

        // The manage page.
        ColumnLayout {
            spacing: 8
            visible: (dialog.viewModel?.ManagePageVisibility ?? 1) === 0
            Label {
                objectName: "emptyState"
                visible: (dialog.viewModel?.EmptyStateVisibility ?? 1) === 0
                text: Texts.get("Subscription_Empty")
                color: ThemeHelper.subtleText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            RowLayout {
                visible: (dialog.viewModel?.ListVisibility ?? 1) === 0
                spacing: 8
                Layout.fillWidth: true
                Label {
                    objectName: "countText"
                    text: (dialog.viewModel?.SubscriptionCountText ?? "")
                    color: ThemeHelper.subtleText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Button {
                    id: refreshAll
                    objectName: "refreshAllButton"
                    enabled: !(dialog.viewModel?.IsRefreshingAll ?? false)
                    leftPadding: 10
                    rightPadding: 12
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    contentItem: RowLayout {
                        spacing: 6
                        Glyph {
                            visible: !(dialog.viewModel?.IsRefreshingAll ?? false)
                            name: "refresh"
                            color: ThemeHelper.text
                        }
                        BusyIndicator {
                            objectName: "refreshAllRing"
                            running: (dialog.viewModel?.IsRefreshingAll ?? false)
                            visible: (dialog.viewModel?.IsRefreshingAll ?? false)
                            implicitWidth: 16
                            implicitHeight: 16
                        }
                        Label {
                            objectName: "refreshAllText"
                            text: (dialog.viewModel?.RefreshAllText ?? "")
                            color: refreshAll.enabled ? ThemeHelper.text : ThemeHelper.subtleText
                        }
                    }
                    onClicked: dialog.model.refreshAll()
                }
            }
            ListView {
                id: list
                objectName: "subscriptionList"
                visible: (dialog.viewModel?.ListVisibility ?? 1) === 0
                model: (dialog.viewModel?.Subscriptions ?? null)
                clip: true
                spacing: 6
                Layout.fillWidth: true
                Layout.fillHeight: true
                ScrollBar.vertical: ScrollBar {}
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property var model
                    readonly property var entry: row.model.item
                    objectName: "row" + row.index
                    width: ListView.view.width
                    implicitHeight: rowContent.implicitHeight + 20
                    radius: 6
                    color: ThemeHelper.window
                    border.color: ThemeHelper.border
                    RowLayout {
                        id: rowContent
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 6
                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true
                            Label {
                                text: row.model.Name
                                textFormat: Text.PlainText
                                font.bold: true
                                color: ThemeHelper.text
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "trafficText" + row.index
                                visible: row.model.HasTraffic
                                text: row.model.TrafficLineText
                                color: ThemeHelper.subtleText
                                font.pixelSize: 12
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "urlText" + row.index
                                visible: !row.model.HasTraffic
                                text: row.model.Url
                                textFormat: Text.PlainText
                                color: ThemeHelper.subtleText
                                font.pixelSize: 12
                                elide: Text.ElideMiddle
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "errorText" + row.index
                                visible: row.model.HasError
                                text: row.model.LastError
                                textFormat: Text.PlainText
                                color: ThemeHelper.danger
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Label {
                                text: row.model.UpdateStatusText
                                color: ThemeHelper.subtleText
                                font.pixelSize: 11
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                        }
                        Item {
                            implicitWidth: 36
                            implicitHeight: 32
                            IconButton {
                                objectName: "refreshButton" + row.index
                                anchors.fill: parent
                                visible: row.model.IsNotBusy
                                enabled: row.model.IsNotBusy
                                glyph: "refresh"
                                tip: Texts.get("Subscription_Refresh")
                                onClicked: dialog.model.refresh(row.entry)
                            }
                            BusyIndicator {
                                objectName: "busyRing" + row.index
                                anchors.centerIn: parent
                                running: row.model.IsBusy
                                visible: row.model.IsBusy
                                implicitWidth: 22
                                implicitHeight: 22
                            }
                        }
                        IconButton {
                            id: editButton
                            objectName: "editButton" + row.index
                            enabled: row.model.IsNotBusy
                            glyph: "edit"
                            tip: Texts.get("Subscription_EditTooltip")
                            onClicked: {
                                editPanel.row = row.entry;
                                dialog.openEdit(editButton, row.entry);
                            }
                        }
                        IconButton {
                            id: deleteButton
                            objectName: "deleteButton" + row.index
                            enabled: row.model.IsNotBusy
                            glyph: "clear"
                            glyphColor: ThemeHelper.danger
                            tip: Texts.get("Subscription_DeleteTooltip")
                            onClicked: {
                                deletePanel.row = row.entry;
                                deletePanel.show(deleteButton);
                            }
                        }
                    }
                }
            }
        }
    }

    // The edit panel of one row: it always opens with the stored values.
    RowPanel {
        id: editPanel
        objectName: "editPanel"
        width: 320
        // A child rather than the content item: the ids inside stay deferred-safe.
        ColumnLayout {
            anchors.fill: parent
            spacing: 6
            Label {
                text: Texts.get("Subscription_UrlLabel")
                color: ThemeHelper.text
            }
            TextField {
                id: editUrlBox
                objectName: "editUrlBox"
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                Layout.fillWidth: true
                background: BoxBackground { focused: editUrlBox.activeFocus }
                onTextEdited: dialog.model.editUrl = text
            }
            Label {
                text: Texts.get("Subscription_NameLabel")
                color: ThemeHelper.text
            }
            TextField {
                id: editNameBox
                objectName: "editNameBox"
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                Layout.fillWidth: true
                background: BoxBackground { focused: editNameBox.activeFocus }
                onTextEdited: dialog.model.editName = text
            }
            Label {
                text: Texts.get("Subscription_IntervalLabel")
                color: ThemeHelper.text
            }
            ComboBox {
                objectName: "editIntervalBox"
                model: dialog.model.intervalLabels
                currentIndex: dialog.model.editIntervalIndex
                Layout.fillWidth: true
                onActivated: (index) => dialog.model.editIntervalIndex = index
            }
            AccentButton {
                objectName: "editConfirmButton"
                text: Texts.get("Dialog_Save")
                enabled: dialog.model.editConfirmEnabled
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 4
                // Closes at once; the save and the download run behind it.
                onClicked: if (dialog.model.confirmEdit()) editPanel.close()
            }
        }
    }

    RowPanel {
        id: deletePanel
        objectName: "deletePanel"
        width: 280
        ColumnLayout {
            anchors.fill: parent
            spacing: 10
            Label {
                text: Texts.get("Subscription_DeleteConfirm")
                color: ThemeHelper.text
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AccentButton {
                objectName: "deleteConfirmButton"
                danger: true
                text: Texts.get("Dialog_Delete")
                Layout.alignment: Qt.AlignRight
                onClicked: {
                    const row = deletePanel.row;
                    deletePanel.close();
                    dialog.model.remove(row);
                }
            }
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            visible: dialog.model.primaryText.length > 0
            enabled: dialog.model.primaryEnabled
            text: dialog.model.primaryText
            Layout.bottomMargin: 16
            onClicked: dialog.accept()
        }
        Button {
            objectName: "closeButton"
            text: dialog.model.closeText
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: {
                dialog.chosenButton = 0;
                dialog.close();
            }
        }
    }
}
