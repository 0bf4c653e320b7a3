import QtQuick
import QtQuick.Controls
import Pelagon

// The one accent button of every window and dialog: a dialog's default action,
// a running session, a chosen mode. While `accent` (or `danger`) holds it is
// filled with the accent (or danger) colour and its label takes the colour made
// to be read on it; otherwise it is a plain button. Disabled, it is flat and
// dimmed either way.
Button {
    id: button
    property bool accent: true
    property bool danger: false
    readonly property bool filled: button.enabled && (button.accent || button.danger)
    // Room around longer labels ("Install now") that a filled button makes visible.
    horizontalPadding: 12

    contentItem: Label {
        text: button.text
        font: button.font
        color: !button.enabled ? ThemeHelper.disabledText : (button.filled ? ThemeHelper.accentText : ThemeHelper.text)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        // The size of the style's own buttons, so both line up in a row.
        implicitWidth: 80
        implicitHeight: 24
        radius: 4
        color: {
            if (!button.enabled)
                return ThemeHelper.disabledFill;
            if (button.danger)
                return button.down ? Qt.darker(ThemeHelper.danger, 1.15) : ThemeHelper.danger;
            if (button.accent)
                return button.down ? ThemeHelper.accentPressed : (button.hovered ? ThemeHelper.accentHover : ThemeHelper.accent);
            return button.down ? ThemeHelper.border : (button.hovered ? ThemeHelper.windowAlt : button.palette.button);
        }
        border.width: button.visualFocus ? 2 : 1
        border.color: {
            if (button.visualFocus)
                return ThemeHelper.text;
            if (!button.enabled)
                return ThemeHelper.disabledBorder;
            return button.filled ? color : ThemeHelper.border;
        }
    }
}
