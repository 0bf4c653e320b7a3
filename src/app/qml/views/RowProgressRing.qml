import QtQuick
import Pelagon

// A light ring (a search refreshes the rows on screen at every keystroke): a
// dot circling a faint track while a row's server is tested.
Item {
    id: ring
    objectName: "RowProgressRing"
    width: 20
    height: 20
    Accessible.role: Accessible.ProgressBar
    Accessible.name: Texts.get("ServerList_TestingNodeLatency")

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: Qt.rgba(ThemeHelper.accent.r, ThemeHelper.accent.g, ThemeHelper.accent.b, 0.3)
    }
    Rectangle {
        x: parent.width / 2 - width / 2
        y: 0
        width: 6
        height: 6
        radius: 3
        color: ThemeHelper.accent
    }
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: ring.visible
    }
}
