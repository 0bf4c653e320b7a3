pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Pelagon

// The settings page. Choices bind the view model two-way; the page's actions
// (clear data, export, imports, hotkeys, restart) are raised as signals and run
// by the page's controller, which reports back through showInfo and showHotkeyMessage.
Control {
    id: root
    objectName: "PersonalizeControl"

    required property PersonalizeViewModel viewModel
    // Runs the actions below and answers through the two bars; none when the
    // page is shown alone.
    property PersonalizePageController controller: null
    enabled: !(root.controller ? root.controller.busy : false)

    onClearDataRequested: if (root.controller) root.controller.clearData()
    onExportPresetRequested: if (root.controller) root.controller.exportPreset()
    onImportPresetRequested: if (root.controller) root.controller.importPreset()
    onImportClashRequested: if (root.controller) root.controller.importClash()
    Connections {
        target: root
        function onHotkeyRecordRequested(slot: int) {
            if (root.controller)
                root.controller.recordHotkey(slot);
        }
    }
    onLanguageRestartRequested: if (root.controller) root.controller.restartForLanguage()
    Connections {
        target: root.controller
        function onInfoShown(severity: int, title: string, message: string) {
            root.showInfo(severity, title, message);
        }
        function onHotkeyMessageShown(message: string) {
            root.showHotkeyMessage(message);
        }
    }

    signal clearDataRequested()
    signal exportPresetRequested()
    signal importPresetRequested()
    // Picking the YAML file is the handler's: it checks for a running session first.
    signal importClashRequested()
    // Slot 1 toggle connection, 2 show window, 3 switch routing.
    signal hotkeyRecordRequested(int slot)
    signal languageRestartRequested()

    // Controls inside follow the theme whatever window hosts the view.
    ThemePalette {}

    implicitWidth: 720
    implicitHeight: page.implicitHeight

    // Severity: 0 informational, 1 success, 2 warning, 3 error.
    function showInfo(severity, title, message) {
        messageBar.severity = severity
        messageBar.title = title
        messageBar.message = message
        messageBar.open = true
        root.revealPending = true
        Qt.callLater(root.revealMessageBar)
    }
    function showHotkeyMessage(message) {
        hotkeyBar.message = message
        hotkeyBar.open = true
        hotkeyBar.restartCloseTimer()
    }

    // The results bar sits under the buttons that cause its messages; a new
    // message scrolls the page only as far as it takes to show the bar whole,
    // until the person scrolls for themselves.
    property bool revealPending: false
    function revealMessageBar() {
        const flick = scroller.contentItem as Flickable
        if (!root.revealPending || !flick || !messageBar.visible)
            return
        const bottom = messageBar.mapToItem(flick.contentItem, 0, messageBar.height).y + 12
        const last = Math.max(0, flick.contentHeight - flick.height)
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, last)
    }
    Connections {
        target: scroller.contentItem as Flickable
        function onMovementStarted() { root.revealPending = false }
    }

    component InfoBar: Rectangle {
        id: bar
        property int severity: 0
        property string title: ""
        property string message: ""
        property bool open: false
        // A notice that closes by itself after this long; 0 stays until closed.
        property int closeAfterMs: 0
        signal closedByUser()
        function restartCloseTimer() {
            if (bar.closeAfterMs > 0)
                closeTimer.restart()
        }
        Timer {
            id: closeTimer
            interval: bar.closeAfterMs
            onTriggered: bar.open = false
        }
        readonly property color severityColor: ThemeHelper.severityColor(severity, ThemeHelper.dark)
        Layout.fillWidth: true
        visible: open
        implicitHeight: barRow.implicitHeight + 16
        radius: 6
        color: ThemeHelper.windowAlt
        border.color: bar.severityColor
        RowLayout {
            id: barRow
            anchors.fill: parent
            anchors.margins: 8
            spacing: 8
            Rectangle { width: 4; Layout.fillHeight: true; radius: 2; color: bar.severityColor }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    visible: bar.title.length > 0
                    text: bar.title
                    textFormat: Text.PlainText
                    font.bold: true
                    color: ThemeHelper.text
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                Text {
                    text: bar.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: ThemeHelper.text
                    Layout.fillWidth: true
                }
            }
            ToolButton {
                text: "\u2715"
                Accessible.name: Texts.get("Dialog_Close")
                onClicked: { bar.open = false; bar.closedByUser() }
            }
        }
    }
    component SectionTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.bold: true
        color: ThemeHelper.text
        Layout.topMargin: 8
    }
    component Label2: Text {
        textFormat: Text.PlainText
        color: ThemeHelper.text
        elide: Text.ElideRight
        Layout.fillWidth: true
    }
    // One protocol's colour: the swatch opens the page's picker, whose choice
    // comes back through picked for the page to store.
    component ColorRow: RowLayout {
        id: colorRow
        property string label
        // Ends the names of the row's items, which tests look them up by.
        property string itemKey
        property color value: "#000000"
        signal pick()
        signal picked(color chosen)
        spacing: 8
        Layout.fillWidth: true
        Label2 { text: colorRow.label; Layout.preferredWidth: 120; Layout.fillWidth: false }
        Button {
            objectName: "Swatch_" + colorRow.itemKey
            implicitWidth: 36
            implicitHeight: 24
            background: Rectangle { radius: 4; color: Converters.colorToBrush(colorRow.value); border.color: ThemeHelper.border }
            onClicked: colorRow.pick()
        }
        Text {
            objectName: "Hex_" + colorRow.itemKey
            text: Converters.colorToHexString(colorRow.value)
            textFormat: Text.PlainText
            font.family: "monospace"
            color: ThemeHelper.subtleText
        }
    }
    component HotkeyRow: RowLayout {
        id: hk
        property int slot
        property string label
        property string display
        property bool isSet
        property string automationKey
        signal record(int slot)
        Layout.fillWidth: true
        spacing: 8
        Label2 { text: hk.label; Layout.preferredWidth: 200; Layout.fillWidth: false }
        Button {
            objectName: "HotkeyButton" + hk.slot
            Layout.preferredWidth: 220
            Accessible.name: Texts.get(hk.automationKey)
            ToolTip.visible: hovered
            ToolTip.text: Texts.get("Personalize_HotkeyRecordTooltip")
            onClicked: hk.record(hk.slot)
            contentItem: RowLayout {
                Text {
                    objectName: "HotkeyDisplay" + hk.slot
                    Layout.fillWidth: true
                    text: hk.display
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: ThemeHelper.text
                }
                Rectangle {
                    objectName: "HotkeyNotSet" + hk.slot
                    visible: !hk.isSet
                    width: 6; height: 6; radius: 3
                    color: ThemeHelper.subtleText
                }
            }
        }
    }

    function openColorPicker(row: ColorRow) {
        picker.row = row
        picker.selectedColor = row.value
        picker.open()
    }

    ColorDialog {
        id: picker
        objectName: "ColorPicker"
        property ColorRow row: null
        onAccepted: if (row) row.picked(selectedColor)
    }

    ScrollView {
        id: scroller
        objectName: "PersonalizeScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        // Follows the page as info bars open and close, so Done stays reachable.
        contentHeight: page.implicitHeight
        clip: true

        ColumnLayout {
            id: page
            x: 16
            width: scroller.availableWidth - 32
            spacing: 10

            SectionTitle { text: Texts.get("Personalize_Appearance") }
            RowLayout {
                Layout.fillWidth: true
                Label2 { text: Texts.get("Personalize_Theme"); Layout.preferredWidth: 200; Layout.fillWidth: false }
                Repeater {
                    model: ["Personalize_ThemeLight", "Personalize_ThemeDark", "Personalize_ThemeSystem"]
                    delegate: AccentButton {
                        id: themeButton
                        required property int index
                        required property string modelData
                        objectName: "ThemeButton" + index
                        text: Texts.get(modelData)
                        checkable: true
                        checked: (root.viewModel ? root.viewModel.SelectedThemeIndex : 2) === themeButton.index
                        accent: checked
                        onClicked: {
                            if (root.viewModel && root.viewModel.SelectedThemeIndex !== themeButton.index) root.viewModel.SelectedThemeIndex = themeButton.index
                            checked = Qt.binding(() => (root.viewModel ? root.viewModel.SelectedThemeIndex : 2) === themeButton.index)
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label2 { text: Texts.get("Personalize_Backdrop"); Layout.preferredWidth: 200; Layout.fillWidth: false }
                ComboBox {
                    objectName: "BackdropCombo"
                    Layout.preferredWidth: 200
                    // Entries and index from the one view model, as the language box.
                    model: root.viewModel ? root.viewModel.BackdropOptions : []
                    currentIndex: root.viewModel ? root.viewModel.SelectedBackdropIndex : 0
                    onActivated: if (root.viewModel && root.viewModel.SelectedBackdropIndex !== currentIndex) root.viewModel.SelectedBackdropIndex = currentIndex
                }
            }

            SectionTitle { text: Texts.get("Personalize_LanguageRegion") }
            ColumnLayout {
                objectName: "LanguageRegionExpander"
                Accessible.name: Texts.get("Personalize_LanguageRegionExpanderAutomationName")
                Layout.fillWidth: true
                RowLayout {
                    Label2 { text: Texts.get("Personalize_Language"); Layout.preferredWidth: 200; Layout.fillWidth: false }
                    ComboBox {
                        objectName: "LanguageCombo"
                        Layout.preferredWidth: 200
                        // Entries and index from the one view model: the box resets
                        // its index whenever its entries change.
                        model: root.viewModel ? root.viewModel.LanguageOptions : []
                        currentIndex: root.viewModel ? root.viewModel.SelectedLanguageIndex : 0
                        onActivated: if (root.viewModel && root.viewModel.SelectedLanguageIndex !== currentIndex) root.viewModel.SelectedLanguageIndex = currentIndex
                    }
                }
                RowLayout {
                    Label2 { text: Texts.get("Personalize_Region"); Layout.preferredWidth: 200; Layout.fillWidth: false }
                    ComboBox {
                        objectName: "RegionCombo"
                        Layout.preferredWidth: 200
                        model: [Texts.get("Region_cn"), Texts.get("Region_ru"), Texts.get("Region_ir")]
                        currentIndex: root.viewModel ? root.viewModel.SelectedRegionIndex : 0
                        onActivated: if (root.viewModel && root.viewModel.SelectedRegionIndex !== currentIndex) root.viewModel.SelectedRegionIndex = currentIndex
                    }
                }
                InfoBar {
                    objectName: "RestartHintBar"
                    severity: 0
                    message: Texts.get("Personalize_RestartHint")
                    open: root.viewModel ? root.viewModel.ShowRestartHint : false
                    onClosedByUser: if (root.viewModel && root.viewModel.ShowRestartHint !== false) root.viewModel.ShowRestartHint = false
                    Button {
                        objectName: "LanguageRestartButton"
                        horizontalPadding: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 44
                        anchors.verticalCenter: parent.verticalCenter
                        text: Texts.get("Personalize_RestartNow")
                        onClicked: root.languageRestartRequested()
                    }
                }
            }

            SectionTitle { text: Texts.get("Personalize_DetailPane") }
            CheckBox {
                objectName: "ShowLatencyCheck"
                text: Texts.get("Personalize_ShowLatency")
                checked: root.viewModel ? root.viewModel.ShowLatencyInDetails : true
                onToggled: if (root.viewModel && root.viewModel.ShowLatencyInDetails !== checked) root.viewModel.ShowLatencyInDetails = checked
            }
            CheckBox {
                objectName: "ShowAiCheck"
                text: Texts.get("Personalize_ShowAiUnlock")
                checked: root.viewModel ? root.viewModel.ShowAiUnlockInDetails : true
                onToggled: if (root.viewModel && root.viewModel.ShowAiUnlockInDetails !== checked) root.viewModel.ShowAiUnlockInDetails = checked
            }
            CheckBox {
                objectName: "ShowGroupCheck"
                text: Texts.get("Personalize_ShowGroup")
                checked: root.viewModel ? root.viewModel.ShowGroupInDetails : true
                onToggled: if (root.viewModel && root.viewModel.ShowGroupInDetails !== checked) root.viewModel.ShowGroupInDetails = checked
            }
            RowLayout {
                Layout.fillWidth: true
                Label2 { text: Texts.get("Personalize_OpenFilterPanel") }
                Text {
                    id: filterState
                    text: Texts.get(ViewRules.OnOffLabel(root.viewModel ? root.viewModel.OpenServerFilterPanelOnStartup : false))
                    textFormat: Text.PlainText
                    color: ThemeHelper.subtleText
                }
                Switch {
                    objectName: "FilterPanelSwitch"
                    Accessible.name: filterState.text
                    checked: root.viewModel ? root.viewModel.OpenServerFilterPanelOnStartup : false
                    onToggled: if (root.viewModel && root.viewModel.OpenServerFilterPanelOnStartup !== checked) root.viewModel.OpenServerFilterPanelOnStartup = checked
                }
            }
            InfoBar {
                objectName: "UnsavedDisplayBar"
                severity: 2
                message: Texts.get("Personalize_DisplayUnsaved")
                open: root.viewModel ? root.viewModel.ShowDisplaySettingsUnsavedHint : false
                onClosedByUser: if (root.viewModel && root.viewModel.ShowDisplaySettingsUnsavedHint !== false) root.viewModel.ShowDisplaySettingsUnsavedHint = false
            }

            SectionTitle { text: Texts.get("Personalize_Startup") }
            RowLayout {
                Layout.fillWidth: true
                Label2 { text: Texts.get("Personalize_StartWithSystem") }
                Text {
                    id: startupState
                    text: Texts.get(ViewRules.OnOffLabel(root.viewModel ? root.viewModel.IsStartupEnabled : false))
                    textFormat: Text.PlainText
                    color: ThemeHelper.subtleText
                }
                Switch {
                    objectName: "StartupSwitch"
                    Accessible.name: startupState.text
                    checked: root.viewModel ? root.viewModel.IsStartupEnabled : false
                    onToggled: if (root.viewModel && root.viewModel.IsStartupEnabled !== checked) root.viewModel.IsStartupEnabled = checked
                }
            }
            CheckBox {
                objectName: "AutoConnectCheck"
                text: Texts.get("Personalize_AutoConnectAtLogon")
                enabled: root.viewModel ? root.viewModel.IsStartupEnabled : false
                checked: root.viewModel ? root.viewModel.IsAutoConnect : false
                onToggled: if (root.viewModel && root.viewModel.IsAutoConnect !== checked) root.viewModel.IsAutoConnect = checked
            }
            CheckBox {
                objectName: "AutoConnectOnOpenCheck"
                text: Texts.get("Personalize_AutoConnectOnOpen")
                checked: root.viewModel ? root.viewModel.IsAutoConnectOnOpen : false
                onToggled: if (root.viewModel && root.viewModel.IsAutoConnectOnOpen !== checked) root.viewModel.IsAutoConnectOnOpen = checked
            }

            SectionTitle { text: Texts.get("Personalize_ProtocolColors") }
            ColorRow {
                id: ssRow
                label: "Shadowsocks"
                itemKey: "SsColor"
                value: root.viewModel ? root.viewModel.SsColor : "#000000"
                onPick: root.openColorPicker(ssRow)
                onPicked: chosen => root.viewModel.SsColor = chosen.toString()
            }
            ColorRow {
                id: vlessRow
                label: "VLESS"
                itemKey: "VlessColor"
                value: root.viewModel ? root.viewModel.VlessColor : "#000000"
                onPick: root.openColorPicker(vlessRow)
                onPicked: chosen => root.viewModel.VlessColor = chosen.toString()
            }
            ColorRow {
                id: vmessRow
                label: "VMess"
                itemKey: "VmessColor"
                value: root.viewModel ? root.viewModel.VmessColor : "#000000"
                onPick: root.openColorPicker(vmessRow)
                onPicked: chosen => root.viewModel.VmessColor = chosen.toString()
            }
            ColorRow {
                id: hysteria2Row
                label: "Hysteria 2"
                itemKey: "Hysteria2Color"
                value: root.viewModel ? root.viewModel.Hysteria2Color : "#000000"
                onPick: root.openColorPicker(hysteria2Row)
                onPicked: chosen => root.viewModel.Hysteria2Color = chosen.toString()
            }
            ColorRow {
                id: fallbackRow
                label: Texts.get("Personalize_OtherProtocols")
                itemKey: "FallbackColor"
                value: root.viewModel ? root.viewModel.FallbackColor : "#000000"
                onPick: root.openColorPicker(fallbackRow)
                onPicked: chosen => root.viewModel.FallbackColor = chosen.toString()
            }
            Button {
                objectName: "ResetColorsButton"
                horizontalPadding: 12
                text: Texts.get("Personalize_ResetColors")
                onClicked: root.viewModel.ResetColorsCommand.Execute(null)
            }

            SectionTitle { text: Texts.get("Personalize_Hotkeys") }
            HotkeyRow {
                slot: 1
                label: Texts.get("Personalize_HotkeyToggle")
                display: root.viewModel ? root.viewModel.HotkeyToggleDisplay : ""
                isSet: root.viewModel ? root.viewModel.HotkeyToggleIsSet : false
                automationKey: "Personalize_HotkeyToggleAutomationName"
                onRecord: slot => root.hotkeyRecordRequested(slot)
            }
            HotkeyRow {
                slot: 2
                label: Texts.get("Personalize_HotkeyRestore")
                display: root.viewModel ? root.viewModel.HotkeyRestoreDisplay : ""
                isSet: root.viewModel ? root.viewModel.HotkeyRestoreIsSet : false
                automationKey: "Personalize_HotkeyRestoreAutomationName"
                onRecord: slot => root.hotkeyRecordRequested(slot)
            }
            HotkeyRow {
                slot: 3
                label: Texts.get("Personalize_HotkeyRouting")
                display: root.viewModel ? root.viewModel.HotkeyRoutingDisplay : ""
                isSet: root.viewModel ? root.viewModel.HotkeyRoutingIsSet : false
                automationKey: "Personalize_HotkeyRoutingAutomationName"
                onRecord: slot => root.hotkeyRecordRequested(slot)
            }
            InfoBar {
                id: hotkeyBar
                objectName: "HotkeyBar"
                severity: 1
                closeAfterMs: 5000
            }

            SectionTitle { text: Texts.get("Personalize_Data") }
            RowLayout {
                spacing: 8
                Button {
                    objectName: "ExportButton"
                    horizontalPadding: 12
                    text: Texts.get("Personalize_Export")
                    Accessible.name: Texts.get("Personalize_ExportTooltip")
                    onClicked: root.exportPresetRequested()
                }
                Button {
                    id: importButton
                    objectName: "ImportButton"
                    horizontalPadding: 12
                    text: Texts.get("Personalize_Import")
                    Accessible.name: Texts.get("Personalize_ImportTooltip")
                    onClicked: importMenu.popup(importButton, 0, importButton.height)
                    Menu {
                        id: importMenu
                        MenuItem {
                            objectName: "ImportPresetItem"
                            text: Texts.get("Personalize_ImportPreset")
                            onTriggered: root.importPresetRequested()
                        }
                        MenuItem {
                            objectName: "ImportClashItem"
                            text: Texts.get("Personalize_ImportClash")
                            onTriggered: root.importClashRequested()
                        }
                    }
                }
                Button {
                    objectName: "ClearDataButton"
                    horizontalPadding: 12
                    text: Texts.get("Personalize_ClearData")
                    Accessible.name: Texts.get("Personalize_ClearDataTooltip")
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.get("Personalize_ClearDataTooltip")
                    onClicked: if (root.enabled) root.clearDataRequested()
                }
            }
            InfoBar {
                id: messageBar
                objectName: "MessageBar"
                onHeightChanged: if (root.revealPending) Qt.callLater(root.revealMessageBar)
                onYChanged: if (root.revealPending) Qt.callLater(root.revealMessageBar)
                onOpenChanged: if (!messageBar.open) root.revealPending = false
            }

            AccentButton {
                objectName: "DoneButton"
                Layout.alignment: Qt.AlignRight
                Layout.bottomMargin: 12
                text: Texts.get("Personalize_Done")
                onClicked: root.viewModel.DoneCommand.Execute(null)
            }
        }
    }
}
