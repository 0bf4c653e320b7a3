pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The DNS servers for direct and proxied traffic, the query strategy, the cache
// and FakeDNS. Reset puts the defaults into the controls and keeps the dialog
// open; only Save writes anything.
Dialog {
    id: dialog
    required property DnsSettingsDialogModel model
    // 1 Save, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    title: Texts.get("Dns_DialogTitle")
    padding: 20
    topPadding: 8
    contentWidth: 340
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    background: Rectangle {
        color: ThemeHelper.surface
        border.color: ThemeHelper.border
        radius: 8
    }
    header: Label {
        text: dialog.title
        font.pixelSize: 18
        font.bold: true
        color: ThemeHelper.text
        padding: 20
        bottomPadding: 4
        elide: Text.ElideRight
    }

    component ServerGroup: ColumnLayout {
        id: group
        property string titleText
        property string description
        property string server
        property var presetLabels: []
        property string boxName
        signal edited(string text)
        signal presetChosen(int index)
        spacing: 6
        Layout.fillWidth: true
        Label {
            text: group.titleText
            font.bold: true
            color: ThemeHelper.text
        }
        Label {
            text: group.description
            font.pixelSize: 11
            opacity: 0.6
            wrapMode: Text.Wrap
            color: ThemeHelper.text
            Layout.fillWidth: true
        }
        TextField {
            id: box
            objectName: group.boxName
            text: group.server
            placeholderText: Texts.get("Dns_ServerPlaceholder")
            placeholderTextColor: ThemeHelper.subtleText
            color: ThemeHelper.text
            selectByMouse: true
            leftPadding: 8
            rightPadding: 8
            Layout.fillWidth: true
            background: Rectangle {
                color: ThemeHelper.window
                border.color: box.activeFocus ? ThemeHelper.accent : ThemeHelper.border
                radius: 4
            }
            onTextEdited: group.edited(text)
        }
        Flow {
            spacing: 6
            Layout.fillWidth: true
            Repeater {
                model: group.presetLabels
                delegate: Button {
                    required property string modelData
                    required property int index
                    objectName: group.boxName + "Preset" + index
                    text: modelData
                    font.pixelSize: 12
                    leftPadding: 10
                    rightPadding: 10
                    // As wide as the label, not the style's minimum, so a group fits one line.
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    focusPolicy: Qt.NoFocus
                    onClicked: group.presetChosen(index)
                }
            }
        }
    }

    // A child rather than the content item: the ids inside stay deferred-safe.
    ColumnLayout {
        anchors.fill: parent
        spacing: 20
        ServerGroup {
            titleText: Texts.get("Dns_DirectTitle")
            description: Texts.get("Dns_DirectDesc")
            server: dialog.model.directServer
            presetLabels: dialog.model.directPresetLabels
            boxName: "directBox"
            onEdited: (text) => dialog.model.directServer = text
            onPresetChosen: (index) => dialog.model.applyDirectPreset(index)
        }
        ServerGroup {
            titleText: Texts.get("Dns_ProxyTitle")
            description: Texts.get("Dns_ProxyDesc")
            server: dialog.model.proxyServer
            presetLabels: dialog.model.proxyPresetLabels
            boxName: "proxyBox"
            onEdited: (text) => dialog.model.proxyServer = text
            onPresetChosen: (index) => dialog.model.applyProxyPreset(index)
        }
        ColumnLayout {
            spacing: 14
            Layout.fillWidth: true
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: Texts.get("Dns_QueryStrategyLabel")
                    color: ThemeHelper.text
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                ComboBox {
                    objectName: "strategyBox"
                    model: dialog.model.strategyLabels
                    currentIndex: dialog.model.strategyIndex
                    Layout.minimumWidth: 120
                    onActivated: (index) => dialog.model.strategyIndex = index
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: Texts.get("Dns_EnableCacheLabel")
                    color: ThemeHelper.text
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Switch {
                    objectName: "cacheSwitch"
                    checked: dialog.model.cacheEnabled
                    text: checked ? Texts.get("Dialog_On") : Texts.get("Dialog_Off")
                    onToggled: dialog.model.cacheEnabled = checked
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    spacing: 12
                    Layout.fillWidth: true
                    Label {
                        id: fakeDnsLabel
                        text: "FakeDNS"
                        color: ThemeHelper.text
                        HoverHandler { id: fakeDnsHover }
                        ToolTip.visible: fakeDnsHover.hovered
                        ToolTip.text: Texts.get("Dns_TunOnlyHint")
                    }
                    Label {
                        text: Texts.get("Dns_Experimental")
                        font.pixelSize: 10
                        color: ThemeHelper.danger
                    }
                    Item { Layout.fillWidth: true }
                }
                Switch {
                    objectName: "fakeDnsSwitch"
                    enabled: dialog.model.fakeDnsSwitchEnabled
                    checked: dialog.model.fakeDnsOn
                    text: checked ? Texts.get("Dialog_On") : Texts.get("Dialog_Off")
                    onToggled: dialog.model.fakeDnsOn = checked
                }
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Dialog_Save")
            Layout.bottomMargin: 16
            onClicked: {
                dialog.chosenButton = 1;
                dialog.close();
            }
        }
        Button {
            objectName: "secondaryButton"
            text: Texts.get("Dns_ResetDefaults")
            leftPadding: 12
            rightPadding: 12
            implicitWidth: Math.max(80, implicitContentWidth + leftPadding + rightPadding)
            Layout.bottomMargin: 16
            // Stays open: the defaults only go into the controls.
            onClicked: dialog.model.resetDefaults()
        }
        Button {
            objectName: "closeButton"
            text: Texts.get("Dialog_Cancel")
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: {
                dialog.chosenButton = 0;
                dialog.close();
            }
        }
    }
}
