import QtQuick
import QtQuick.Controls
import Pelagon

// A flat button showing one glyph, with a tooltip.
ToolButton {
    id: button
    property string glyph: ""
    property string tip: ""
    property color glyphColor: ThemeHelper.text
    implicitWidth: 36
    implicitHeight: 32
    focusPolicy: Qt.TabFocus
    Accessible.name: button.tip
    ToolTip.visible: button.hovered && button.tip.length > 0
    ToolTip.text: button.tip
    ToolTip.delay: 600
    contentItem: Glyph {
        name: button.glyph
        color: button.enabled ? button.glyphColor : ThemeHelper.disabledText
    }
    background: Rectangle {
        radius: 4
        color: button.down ? ThemeHelper.border : (button.hovered ? ThemeHelper.windowAlt : "transparent")
    }
}
