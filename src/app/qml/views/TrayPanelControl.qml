pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The tray flyout's content: state, server, switches, routing and the connect
// button whose glyph morphs between play (idle) and stop (running).
Control {
    id: root
    objectName: "TrayPanelControl"

    required property TrayPanelViewModel viewModel
    property url idleIconSource
    property url runningIconSource
    // Off when the desktop asks for reduced motion; the glyph then snaps.
    property bool animationsEnabled: true

    // Which shape the glyph shows now (true: the stop square).
    property bool glyphShowsStop: false
    readonly property bool running: viewModel ? viewModel.IsConnected : false

    // The glyph's look: morph progress 0 shows the "from" state, 1 the target.
    property var fromPoints: ViewRules.glyphPoints(false)
    property var toPoints: ViewRules.glyphPoints(false)
    // Linear time of the morph; the shape follows it through the morph's spline.
    property real morphT: 1
    readonly property real morph: morphT >= 1 ? 1 : Easings.keyFrames(morphT, [[0, 0], [1, 1, 0.2, 0.75, 0.34, 0.94]])
    readonly property color idleForeground: ThemeHelper.text
    readonly property color stopForeground: ThemeHelper.danger

    // Controls inside follow the theme whatever window hosts the view.
    ThemePalette {}

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 24

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }
    function appIconFor(showsRunning) { return showsRunning ? runningIconSource : idleIconSource }

    function snapConnectionGlyph() {
        morphAnimation.stop()
        glyphShowsStop = running
        fromPoints = ViewRules.glyphPoints(running)
        toPoints = fromPoints
        morphT = 1
        connectButton.contentItem.children[0].requestPaint()
    }
    function morphConnectionGlyph() {
        if (!ViewRules.needsMorph(running, glyphShowsStop))
            return
        const from = ViewRules.glyphPoints(glyphShowsStop)
        snapConnectionGlyph()
        if (!animationsEnabled)
            return
        fromPoints = from
        morphT = 0
        morphAnimation.restart()
    }
    function focusFirstControl() {
        connectButton.forceActiveFocus(Qt.MouseFocusReason)
        if (!connectButton.activeFocus)
            openButton.forceActiveFocus(Qt.MouseFocusReason)
    }

    // The connect command's can-execute; the property follows the command's changes of mind.
    readonly property bool connectCanRun: !!viewModel && viewModel.ToggleConnectionCommand.canExecute

    onMorphChanged: connectButton.contentItem.children[0].requestPaint()
    Component.onCompleted: snapConnectionGlyph()
    onRunningChanged: morphConnectionGlyph()

    NumberAnimation {
        id: morphAnimation
        target: root
        property: "morphT"
        from: 0
        to: 1
        duration: 300
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: ThemeHelper.surface
        border.color: ThemeHelper.border
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Image {
                objectName: "AppIcon"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                source: root.appIconFor(root.viewModel ? root.viewModel.ShowsRunning : false)
            }
            Rectangle {
                objectName: "ConnectedDot"
                width: 8; height: 8; radius: 4
                color: ViewRules.runningColor(true, ThemeHelper.dark)
                visible: root.viewModel ? ViewRules.isVisible(root.viewModel.ConnectedDotVisibility) : false
            }
            Rectangle {
                objectName: "IdleDot"
                width: 8; height: 8; radius: 4
                color: ViewRules.runningColor(false, ThemeHelper.dark)
                visible: root.viewModel ? ViewRules.isVisible(root.viewModel.IdleDotVisibility) : true
            }
            BusyIndicator {
                objectName: "BusyRing"
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                running: root.viewModel ? root.viewModel.IsBusy : false
                visible: running
            }
            Text {
                objectName: "StatusText"
                Layout.fillWidth: true
                text: root.viewModel ? root.viewModel.StatusText : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: ThemeHelper.text
                font.bold: true
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "NodeLabel"
                text: Texts.get("TrayPanel_Node")
                textFormat: Text.PlainText
                color: ThemeHelper.subtleText
                visible: root.viewModel ? ViewRules.isVisible(root.viewModel.NodeLabelVisibility) : true
            }
            Text {
                objectName: "ProtocolText"
                text: root.viewModel ? root.viewModel.ProtocolText : ""
                textFormat: Text.PlainText
                font.bold: true
                color: Converters.readableOn(Converters.protocolToBrush(root.viewModel ? root.viewModel.Protocol : ""), ThemeHelper.surface)
                visible: root.viewModel ? ViewRules.isVisible(root.viewModel.ProtocolVisibility) : false
            }
            Text {
                objectName: "ServerNameText"
                Layout.fillWidth: true
                text: ViewRules.oneLine(root.viewModel ? root.viewModel.ServerName : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
                color: ThemeHelper.text
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                id: tunLabel
                Layout.fillWidth: true
                text: Texts.get("TrayPanel_Tun")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: tunSwitch.enabled ? ThemeHelper.text : ThemeHelper.disabledText
            }
            Switch {
                id: tunSwitch
                objectName: "TunSwitch"
                enabled: root.viewModel ? root.viewModel.CanToggleTun : false
                checked: root.viewModel ? root.viewModel.IsTunOn : false
                Accessible.name: tunLabel.text
                onToggled: {
                    if (root.viewModel && ViewRules.switchWrites(enabled, checked, root.viewModel.IsTunOn))
                        root.viewModel.IsTunOn = checked
                    checked = Qt.binding(() => root.viewModel ? root.viewModel.IsTunOn : false)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                id: proxyLabel
                Layout.fillWidth: true
                text: Texts.get("TrayPanel_SystemProxy")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: proxySwitch.enabled ? ThemeHelper.text : ThemeHelper.disabledText
            }
            Switch {
                id: proxySwitch
                objectName: "SystemProxySwitch"
                enabled: root.viewModel ? root.viewModel.CanToggleSystemProxy : false
                checked: root.viewModel ? root.viewModel.IsSystemProxyOn : false
                Accessible.name: proxyLabel.text
                onToggled: {
                    if (root.viewModel && ViewRules.switchWrites(enabled, checked, root.viewModel.IsSystemProxyOn))
                        root.viewModel.IsSystemProxyOn = checked
                    checked = Qt.binding(() => root.viewModel ? root.viewModel.IsSystemProxyOn : false)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [{ mode: "smart", key: "TrayPanel_RoutingSmart" }, { mode: "global", key: "TrayPanel_RoutingGlobal" }]
                delegate: AccentButton {
                    id: routeButton
                    required property var modelData
                    readonly property string mode: modelData.mode
                    objectName: mode === "global" ? "GlobalRoutingButton" : "SmartRoutingButton"
                    readonly property bool modeChecked: root.viewModel
                        ? (mode === "global" ? root.viewModel.IsGlobalRouting : root.viewModel.IsSmartRouting) : false
                    Layout.fillWidth: true
                    text: Texts.get(modelData.key)
                    checkable: true
                    checked: modeChecked
                    // The chosen routing shows as the accent button.
                    accent: checked
                    enabled: root.viewModel ? root.viewModel.CanChangeRouting : false
                    onClicked: {
                        root.viewModel.SelectRoutingCommand.Execute(routeButton.mode)
                        // Whatever the view model decided, show its state again.
                        checked = Qt.binding(() => routeButton.modeChecked)
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Button {
                id: connectButton
                objectName: "ConnectButton"
                Layout.fillWidth: true
                enabled: root.connectCanRun
                Accessible.name: Texts.get(ViewRules.glyphTooltipKey(root.running))
                ToolTip.visible: hovered
                ToolTip.text: Texts.get(ViewRules.glyphTooltipKey(root.running))
                onClicked: root.viewModel.ToggleConnectionCommand.Execute(null)
                // The glyph alone is a bare square or triangle: the action is
                // written beside it.
                contentItem: RowLayout {
                    spacing: 6
                    Canvas {
                        objectName: "ConnectionGlyph"
                        implicitWidth: 24
                        implicitHeight: 24
                        opacity: ViewRules.glyphOpacity(connectButton.enabled)
                        readonly property real thickness: {
                            const a = ViewRules.glyphStrokeThickness(!root.running)
                            const b = ViewRules.glyphStrokeThickness(root.running)
                            return root.morph >= 1 ? b : a + (b - a) * root.morph
                        }
                        readonly property color strokeColor: root.running
                            ? Qt.tint(root.idleForeground, root.withAlpha(root.stopForeground, root.morph))
                            : Qt.tint(root.stopForeground, root.withAlpha(root.idleForeground, root.morph))
                        readonly property real fillAlpha: root.running ? root.morph : 1 - root.morph
                        onThicknessChanged: requestPaint()
                        onWidthChanged: requestPaint()
                        onStrokeColorChanged: requestPaint()
                        onFillAlphaChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            const f = root.fromPoints, t = root.toPoints, m = root.morph
                            ctx.translate((width - 24) / 2, (height - 24) / 2)
                            if (!f || !t || f.length < 4 || t.length < 4)
                                return
                            ctx.beginPath()
                            for (let i = 0; i < 4; ++i) {
                                const x = f[i].x + (t[i].x - f[i].x) * m
                                const y = f[i].y + (t[i].y - f[i].y) * m
                                if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y)
                            }
                            ctx.closePath()
                            ctx.lineJoin = "round"
                            ctx.lineWidth = thickness
                            ctx.strokeStyle = strokeColor
                            ctx.fillStyle = root.withAlpha(root.stopForeground, fillAlpha)
                            ctx.fill()
                            ctx.stroke()
                        }
                    }
                    Text {
                        objectName: "ConnectLabel"
                        text: Texts.get(ViewRules.glyphTooltipKey(root.running))
                        textFormat: Text.PlainText
                        color: ThemeHelper.text
                        opacity: ViewRules.glyphOpacity(connectButton.enabled)
                    }
                }
            }
            Button {
                id: openButton
                objectName: "OpenMainButton"
                text: Texts.get("TrayPanel_Open")
                Accessible.name: Texts.get("TrayPanel_OpenMain")
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("TrayPanel_OpenMain")
                onClicked: root.viewModel.OpenMainWindowCommand.Execute(null)
            }
            Button {
                objectName: "ExitButton"
                text: Texts.get("Tray_Exit")
                Accessible.name: Texts.get("Tray_Exit")
                ToolTip.visible: hovered
                ToolTip.text: Texts.get("Tray_Exit")
                onClicked: root.viewModel.ExitApplicationCommand.Execute(null)
            }
        }
    }
}
