import QtQuick
import Pelagon

// The windows' own background: an opaque surface in the "Mica" variant, a soft
// vertical gradient in the "Acrylic" one.
Rectangle {
    id: background
    gradient: Gradient {
        GradientStop { position: 0.0; color: ThemeHelper.window }
        GradientStop { position: 1.0; color: ThemeHelper.acrylic ? ThemeHelper.windowAlt : ThemeHelper.window }
    }
}
