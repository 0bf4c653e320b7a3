import QtQuick
import QtQuick.Controls
import Pelagon

// A button that copies its text and confirms it: the content shrinks and fades
// while a check mark pops in, stays a moment, and gives way to the content again.
Button {
    id: button
    property string textToCopy: ""
    property string copiedMessage: "已复制到剪贴板"
    // Raised after every click, for assistive technology.
    signal copied(string announcement)

    implicitWidth: 36
    implicitHeight: 32
    Accessible.name: Texts.get("Common_Copy")

    contentItem: Item {
        implicitWidth: 16
        implicitHeight: 16
    }
    Glyph {
        id: content
        objectName: "ContentPresenter"
        anchors.centerIn: button.contentItem
        width: 16
        height: 16
        name: "copy"
        color: button.enabled ? ThemeHelper.text : ThemeHelper.disabledText
        transformOrigin: Item.Center
        opacity: Easings.keyFrames(button.contentOpacityT, [[0, 1], [0.092812, 0, 0.33, 0, 0.67, 1],
                                                            [0.907188, 0, "step"], [1, 1, 1, 0, 1, 1]])
        scale: Easings.keyFrames(button.contentScaleT, [[0, 1], [0.110833, 0.273, 0.13, 0, 0, 1],
                                                        [0.9725, 0.273, "step"], [1, 1, "linear"]])
    }
    Glyph {
        id: successGlyph
        objectName: "CopySuccessGlyph"
        anchors.centerIn: button.contentItem
        width: 16
        height: 16
        name: "check"
        color: Converters.runningColor
        transformOrigin: Item.Center
        opacity: button.glyphOpacityT >= 1 ? 0 : Easings.keyFrames(button.glyphOpacityT,
                     [[0, 0], [0.102308, 0, "step"], [0.205385, 1, 0.33, 0, 0.67, 1],
                      [0.897692, 1, "step"], [1, 0, 1, 0, 0.98, 1]])
        scale: Easings.keyFrames(button.glyphScaleT, [[0, 1], [0.399399, 0.385, "step"],
                                                      [0.801802, 1.146, 0.39, 0, 0.63, 1], [1, 1, 0.55, 0, 0.02, 1]])
    }
    background: Rectangle {
        radius: 4
        color: button.down ? ThemeHelper.border : (button.hovered ? ThemeHelper.windowAlt : "transparent")
    }

    onClicked: {
        if (button.textToCopy.trim().length > 0 && !Clipboard.setText(button.textToCopy))
            return;
        success.restart();
        button.copied(button.copiedMessage);
    }

    // The four key-frame tracks, each a linear progress from 0 to 1 over its own
    // duration; the eased values are bound below.
    property real contentOpacityT: 1
    property real contentScaleT: 1
    property real glyphOpacityT: 1
    property real glyphScaleT: 1
    ParallelAnimation {
        id: success
        NumberAnimation { target: button; property: "contentOpacityT"; from: 0; to: 1; duration: 1433 }
        NumberAnimation { target: button; property: "contentScaleT"; from: 0; to: 1; duration: 1200 }
        NumberAnimation { target: button; property: "glyphOpacityT"; from: 0; to: 1; duration: 1300 }
        NumberAnimation { target: button; property: "glyphScaleT"; from: 0; to: 1; duration: 333 }
    }
}
