pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The server list pane: tool bar, group chips, search with suggestions and the
// list itself. Every rule comes from ViewRules or the view model, the selection
// included; the parts only bind and forward input.
Control {
    id: root
    objectName: "ServerListControl"

    // Set once by the main window.
    required property ServerListViewModel viewModel
    property AsyncRelayCommand switchToSelectedServerCommand: null

    // Controls inside follow the theme whatever window hosts the view.
    ThemePalette {}

    implicitWidth: 380
    implicitHeight: 560

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 8

        ServerListToolBar {
            Layout.fillWidth: true
            viewModel: root.viewModel
        }
        ServerGroupChipBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            viewModel: root.viewModel
        }
        ServerSearchBox {
            Layout.fillWidth: true
            viewModel: root.viewModel
        }
        ServerRowList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            viewModel: root.viewModel
            switchToSelectedServerCommand: root.switchToSelectedServerCommand
            focusItem: root
        }
    }
}
