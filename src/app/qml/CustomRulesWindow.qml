pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The custom routing rules: one row per rule with its type badge, match summary
// and outbound; edited on a copy and stored on Save.
ApplicationWindow {
    id: root
    objectName: "customRulesWindow"
    width: 620
    height: 460
    title: Texts.get("CustomRules_Title")
    color: ThemeHelper.window

    // The editor's window; a preview of the view alone has none and shows what
    // it is given.
    property CustomRulesWindowController controller: null
    property CustomRuleRowsModel rules: root.controller ? root.controller.rules : null
    property bool notEffective: root.controller ? root.controller.notEffective : false

    readonly property ThemePalette themePalette: ThemePalette {}

    ThemedBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "notEffectiveNotice"
                visible: root.notEffective
                text: Texts.get("CustomRules_NotEffective")
                color: ThemeHelper.danger
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Item { Layout.fillWidth: !root.notEffective }
            IconButton {
                objectName: "advancedEditorButton"
                glyph: "settings"
                tip: Texts.get("CustomRules_AdvancedEditorTooltip")
                onClicked: if (root.controller) root.controller.openAdvancedEditor()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: ThemeHelper.surface
            border.color: ThemeHelper.border
            radius: 6

            Text {
                objectName: "emptyRulesText"
                anchors.fill: parent
                anchors.margins: 16
                visible: ruleList.count === 0
                text: Texts.get("CustomRules_Empty")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: ThemeHelper.subtleText
            }

            ListView {
                id: ruleList
                objectName: "ruleList"
                anchors.fill: parent
                anchors.margins: 6
                clip: true
                model: root.rules
                spacing: 4
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string summary
                    required property string details
                    required property string outboundText
                    required property bool domainVisible
                    required property bool ipVisible
                    required property bool processVisible
                    width: ListView.view.width
                    height: 40
                    radius: 4
                    color: ThemeHelper.windowAlt
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 4
                        spacing: 8
                        // The rule's kind: domain, IP or process.
                        Repeater {
                            model: [
                                { shown: row.domainVisible, label: Texts.get("CustomRules_KindDomain") },
                                { shown: row.ipVisible, label: Texts.get("CustomRules_KindIp") },
                                { shown: row.processVisible, label: Texts.get("CustomRules_KindProcess") }
                            ]
                            delegate: Label {
                                required property var modelData
                                objectName: "ruleKind"
                                // One column for every kind, so the summaries line up.
                                Layout.preferredWidth: 56
                                visible: modelData.shown
                                text: modelData.label
                                color: ThemeHelper.accent
                                font.bold: true
                            }
                        }
                        Label {
                            objectName: "ruleSummary"
                            text: row.summary
                            textFormat: Text.PlainText
                            color: ThemeHelper.text
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            HoverHandler { id: summaryHover }
                            ToolTip.visible: summaryHover.hovered && row.details.length > 0
                            ToolTip.text: row.details
                        }
                        Label {
                            objectName: "ruleOutbound"
                            text: row.outboundText
                            textFormat: Text.PlainText
                            color: ThemeHelper.subtleText
                            Layout.maximumWidth: 120
                            elide: Text.ElideRight
                        }
                        IconButton {
                            objectName: "editRuleButton"
                            glyph: "edit"
                            tip: Texts.get("CustomRules_EditRowTooltip")
                            onClicked: if (root.controller) root.controller.edit(row.index)
                        }
                        IconButton {
                            objectName: "deleteRuleButton"
                            glyph: "clear"
                            tip: Texts.get("CustomRules_DeleteRowTooltip")
                            onClicked: if (root.controller) root.controller.remove(row.index)
                        }
                    }
                }
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Button {
                objectName: "addButton"
                text: Texts.get("CustomRules_Add")
                onClicked: if (root.controller) root.controller.add()
            }
            Item { Layout.fillWidth: true }
            AccentButton {
                objectName: "saveButton"
                text: Texts.get("Dialog_Save")
                onClicked: if (root.controller) root.controller.save()
            }
            Button {
                objectName: "cancelButton"
                text: Texts.get("Dialog_Cancel")
                onClicked: if (root.controller) root.controller.cancel()
            }
        }
    }
}
