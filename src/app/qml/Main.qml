import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: root
    objectName: "mainWindow"
    width: 1100
    height: 720
    visible: true
    title: "Pelagon"
}
