import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The detail pane of the selected server: its texts, the group link, the share
// link's copy button, a retest button and the three AI lights.
Control {
    id: root
    objectName: "ServerDetailControl"

    required property ServerDetailViewModel viewModel
    // Opens a web page; replaced in tests. Gets the address as text.
    property var launcher: function (url) { Qt.openUrlExternally(url) }

    readonly property int groupVisibility: viewModel ? viewModel.GroupVisibility : 1

    // Controls inside follow the theme whatever window hosts the view.
    ThemePalette {}

    implicitWidth: 420
    implicitHeight: 480

    function openAiLink(tag) {
        const target = ViewRules.aiLinkTarget(tag)
        if (target.length > 0)
            launcher.call(root, target)
    }

    component Field: RowLayout {
        property alias label: labelText.text
        property alias value: valueText.text
        spacing: 12
        Layout.fillWidth: true
        Text {
            id: labelText
            Layout.preferredWidth: 96
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ThemeHelper.subtleText
            font.pixelSize: 12
        }
        Text {
            id: valueText
            Layout.fillWidth: true
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
            color: ThemeHelper.text
            font.pixelSize: 13
            // A value cut short is read in full on hover.
            HoverHandler { id: valueHover }
            ToolTip.visible: valueText.truncated && valueHover.hovered
            ToolTip.text: valueText.text
        }
    }
    component Card: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 24
        radius: 8
        color: ThemeHelper.windowAlt
        border.color: ThemeHelper.border
        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
        }
    }
    component AiLight: RowLayout {
        property string service
        property string brushRole
        property string tag
        signal open(string tag)
        spacing: 6
        Rectangle {
            objectName: parent.service + "Light"
            width: 10; height: 10; radius: 5
            color: ViewRules.aiLightColor(parent.brushRole, ThemeHelper.dark)
        }
        Text {
            text: parent.service
            textFormat: Text.PlainText
            color: ThemeHelper.text
            font.pixelSize: 12
        }
        ToolButton {
            objectName: parent.service + "LinkButton"
            text: "\u2197"
            property string tag: parent.tag
            Accessible.name: Texts.format("ServerDetail_OpenInBrowser", [parent.service])
            ToolTip.visible: hovered
            ToolTip.text: Texts.format("ServerDetail_OpenInBrowser", [parent.service])
            onClicked: parent.open(tag)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12

            // Name and protocol.
            Card {
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        objectName: "SelectedNameText"
                        Layout.fillWidth: true
                        text: ViewRules.oneLine(root.viewModel ? root.viewModel.SelectedName : "") + (root.viewModel ? root.viewModel.FavoriteGlyph : "")
                        Accessible.name: root.viewModel ? root.viewModel.SelectedNameAutomationText : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: 20
                        font.bold: true
                        color: ThemeHelper.text
                    }
                    CopyButton {
                        objectName: "CopyShareLinkButton"
                        enabled: root.viewModel ? root.viewModel.CanCopyShareLink : false
                        textToCopy: root.viewModel ? root.viewModel.SelectedShareLink : ""
                        Accessible.name: Texts.get("ServerDetail_CopyShareLink")
                        ToolTip.visible: hovered
                        ToolTip.text: Texts.get("ServerDetail_CopyShareLink")
                    }
                }
                Text {
                    objectName: "SelectedProtocolText"
                    text: root.viewModel ? root.viewModel.SelectedProtocol : ""
                    textFormat: Text.PlainText
                    color: ThemeHelper.subtleText
                    font.pixelSize: 12
                }
            }

            // Connection fields.
            Card {
                Field {
                    label: root.viewModel ? root.viewModel.SelectedHostLabel : ""
                    value: ViewRules.oneLine(root.viewModel ? root.viewModel.SelectedHost : "")
                }
                Field {
                    label: root.viewModel ? root.viewModel.SelectedPortLabel : ""
                    value: root.viewModel ? root.viewModel.SelectedPort : ""
                }
                Field {
                    label: root.viewModel ? root.viewModel.SelectedSecurityLabel : ""
                    value: root.viewModel ? root.viewModel.SelectedEncryption : ""
                }
                Field {
                    objectName: "TransportRow"
                    visible: root.viewModel ? ViewRules.isVisible(root.viewModel.SelectedTransportVisibility) : false
                    label: Texts.get("ServerDetail_Transport")
                    value: root.viewModel ? root.viewModel.SelectedTransport : ""
                }
            }

            // Group row.
            RowLayout {
                objectName: "GroupRow"
                Layout.fillWidth: true
                // In line with the texts inside the cards above and below.
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                visible: ViewRules.isVisible(root.groupVisibility)
                Text {
                    text: Texts.get("ServerDetail_Group")
                    textFormat: Text.PlainText
                    color: ThemeHelper.subtleText
                    font.pixelSize: 12
                }
                Button {
                    objectName: "GroupLinkButton"
                    flat: true
                    Layout.fillWidth: true
                    onClicked: root.viewModel.OpenGroupCommand.Execute(null)
                    contentItem: Text {
                        objectName: "GroupNameText"
                        text: ViewRules.oneLine(root.viewModel ? root.viewModel.SelectedGroupName : "")
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignLeft
                        color: ThemeHelper.accent
                        font.underline: true
                    }
                }
            }

            // Latency.
            Card {
                objectName: "LatencySection"
                visible: root.viewModel ? ViewRules.isVisible(root.viewModel.LatencyVisibility) : false
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: Texts.get("ServerDetail_Latency")
                        textFormat: Text.PlainText
                        color: ThemeHelper.subtleText
                        font.pixelSize: 12
                    }
                    Text {
                        objectName: "DetailLatencyText"
                        Layout.fillWidth: true
                        text: root.viewModel ? root.viewModel.LatencyText : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: ThemeHelper.text
                    }
                    Button {
                        objectName: "RetestButton"
                        text: "\u21BB"
                        enabled: root.viewModel ? root.viewModel.CanTestLatency : false
                        ToolTip.visible: hovered
                        ToolTip.text: Texts.get("ServerDetail_RetestLatency")
                        onClicked: root.viewModel.TestLatencyCommand.Execute(null)
                    }
                }
            }

            // AI services.
            Card {
                id: aiSection
                objectName: "AiSection"
                visible: root.viewModel ? ViewRules.isVisible(root.viewModel.AiUnlockVisibility) : false
                Layout.topMargin: ViewRules.aiSectionTopMargin(root.groupVisibility)
                Text {
                    text: Texts.get("ServerDetail_AiUnlock")
                    textFormat: Text.PlainText
                    color: ThemeHelper.subtleText
                    font.pixelSize: 12
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 16
                    AiLight {
                        service: "OpenAI"
                        onOpen: tag => root.openAiLink(tag)
                        brushRole: root.viewModel ? root.viewModel.OpenAiStatusBrush : ""
                        tag: "https://chatgpt.com/"
                    }
                    AiLight {
                        service: "Claude"
                        onOpen: tag => root.openAiLink(tag)
                        brushRole: root.viewModel ? root.viewModel.ClaudeStatusBrush : ""
                        tag: "https://claude.ai/"
                    }
                    AiLight {
                        service: "Gemini"
                        onOpen: tag => root.openAiLink(tag)
                        brushRole: root.viewModel ? root.viewModel.GeminiStatusBrush : ""
                        tag: "https://gemini.google.com/app"
                    }
                }
            }
        }
    }
}
