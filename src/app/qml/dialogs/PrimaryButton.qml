import QtQuick
import QtQuick.Controls
import Pelagon

// A dialog's default button: the accent fill with its own text colour, so the
// label keeps its contrast in both themes.
Button {
    id: button
    property bool danger: false
    contentItem: Label {
        text: button.text
        font: button.font
        color: ThemeHelper.accentText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitWidth: 80
        radius: 4
        color: button.danger ? ThemeHelper.danger : ThemeHelper.accent
        opacity: button.enabled ? (button.down ? 0.8 : 1) : 0.4
    }
}
