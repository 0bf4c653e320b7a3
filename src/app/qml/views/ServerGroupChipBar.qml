pragma ComponentBehavior: Bound

import QtQuick
import Pelagon

// The group chips: one per group of servers, the selected one filled.
ListView {
    id: root
    objectName: "GroupSelector"

    required property ServerListViewModel viewModel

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
