import QtQuick
import Pelagon

// The running indicator: green while the core runs, grey otherwise.
Rectangle {
    property bool running: false
    implicitWidth: 10
    implicitHeight: 10
    radius: width / 2
    color: running ? Converters.runningColor : Converters.stoppedColor
}
