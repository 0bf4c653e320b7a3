import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// The core's log, live: one row per line with its timestamp set apart, kept
// in place while lines leave the top, or following the end.
ApplicationWindow {
    id: root
    objectName: "logWindow"
    width: 900
    height: 600
    title: Texts.get("Log_Title")
    color: ThemeHelper.window

    property LogFeed feed: null
    // Stores the menus' choices and runs the route test; a preview of the view
    // alone has none and shows the defaults.
    property LogWindowController controller: null
    // Where the menus stand ("" / "quarter" / "half" / "full", the level, DNS log).
    property string maskAddress: root.controller ? root.controller.maskAddress : ""
    property string logLevel: root.controller ? root.controller.logLevel : "warning"
    property bool dnsLog: root.controller ? root.controller.dnsLog : false
    property bool routeTestEnabled: root.controller ? root.controller.routeTestEnabled : false
    property string routeTestText: ""
    property string routeTestMessage: root.controller ? root.controller.routeTestMessage : Texts.get("RouteTest_NotRunning")
    property bool routeTestBusy: root.controller ? root.controller.routeTestBusy : false
    // -1 none, 0 proxy, 1 direct, 2 block, 3 another outbound (named by routeTestBadgeText).
    property int routeTestBadge: root.controller ? root.controller.routeTestBadge : -1
    property string routeTestBadgeText: root.controller ? root.controller.routeTestBadgeText : ""

    signal routeTestOpened()

    readonly property ThemePalette themePalette: ThemePalette {}

    function onFlushed(linesBefore: int, linesAfter: int, pending: int) {
        if (autoScroll.checked) {
            logView.positionViewAtEnd();
            return;
        }
        const offset = root.feed.keepPlaceOffset(logView.contentY, logView.contentHeight, linesBefore, linesAfter, pending);
        if (offset >= 0)
            logView.contentY = offset;
    }
    onFeedChanged: if (root.feed) root.feed.flushed.connect(root.onFlushed)
    Component.onCompleted: if (root.feed) root.feed.flushed.connect(root.onFlushed)
    // The log is read from its newest line: shown, the window starts at the end
    // while it follows the log.
    onVisibleChanged: if (visible && autoScroll.checked) Qt.callLater(logView.positionViewAtEnd)

    ThemedBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        // Holds the window's focus, so Escape closes the window from wherever the
        // focus is; an open menu or the route test takes its own Escape first.
        focus: true
        Keys.onEscapePressed: root.close()

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            StatusDot { running: root.feed?.running ?? false }
            Label {
                objectName: "runningText"
                text: (root.feed?.running ?? false) ? Texts.get("Log_Running") : Texts.get("Log_NotRunning")
                color: ThemeHelper.text
            }
            Label {
                objectName: "lineCount"
                text: Texts.format("Log_Lines", [root.feed?.lineCount ?? 0])
                color: ThemeHelper.subtleText
                Layout.leftMargin: 8
            }
            Item { Layout.fillWidth: true }
            AccentButton {
                id: autoScroll
                objectName: "autoScroll"
                text: Texts.get("Log_AutoScroll")
                checkable: true
                checked: true
                accent: checked
            }
            Button {
                objectName: "copyAll"
                text: Texts.get("Log_CopyAll")
                palette.button: ThemeHelper.windowAlt
                onClicked: Clipboard.setText(root.feed?.allText() ?? "")
            }
            Button {
                objectName: "clearLog"
                text: Texts.get("Log_Clear")
                palette.button: ThemeHelper.windowAlt
                onClicked: root.feed?.clear()
            }
            IconButton {
                objectName: "logSettings"
                glyph: "settings"
                tip: Texts.get("Log_PrivacyTooltip")
                onClicked: settingsMenu.popup()
                Menu {
                    id: settingsMenu
                    Menu {
                        title: Texts.get("Log_IpMask")
                        MenuItem {
                            text: Texts.get("Log_MaskOff")
                            checkable: true
                            checked: root.maskAddress === ""
                            onTriggered: if (root.controller) root.controller.chooseMaskAddress("")
                        }
                        MenuItem {
                            text: "quarter"
                            checkable: true
                            checked: root.maskAddress === "quarter"
                            onTriggered: if (root.controller) root.controller.chooseMaskAddress("quarter")
                        }
                        MenuItem {
                            text: "half"
                            checkable: true
                            checked: root.maskAddress === "half"
                            onTriggered: if (root.controller) root.controller.chooseMaskAddress("half")
                        }
                        MenuItem {
                            text: "full"
                            checkable: true
                            checked: root.maskAddress === "full"
                            onTriggered: if (root.controller) root.controller.chooseMaskAddress("full")
                        }
                    }
                    Menu {
                        title: Texts.get("Log_Level")
                        MenuItem {
                            text: "debug"
                            checkable: true
                            checked: root.logLevel === "debug"
                            onTriggered: if (root.controller) root.controller.chooseLogLevel("debug")
                        }
                        MenuItem {
                            text: "info"
                            checkable: true
                            checked: root.logLevel === "info"
                            onTriggered: if (root.controller) root.controller.chooseLogLevel("info")
                        }
                        MenuItem {
                            text: "warning"
                            checkable: true
                            checked: root.logLevel === "warning"
                            onTriggered: if (root.controller) root.controller.chooseLogLevel("warning")
                        }
                    }
                    Menu {
                        title: Texts.get("Log_DnsLog")
                        MenuItem {
                            text: Texts.get("Log_MaskOff")
                            checkable: true
                            checked: !root.dnsLog
                            onTriggered: if (root.controller) root.controller.chooseDnsLog(false)
                        }
                        MenuItem {
                            text: Texts.get("Log_DnsLogOn")
                            checkable: true
                            checked: root.dnsLog
                            onTriggered: if (root.controller) root.controller.chooseDnsLog(true)
                        }
                    }
                }
            }
            IconButton {
                objectName: "routeTestButton"
                glyph: "route"
                tip: Texts.get("RouteTest_Title")
                onClicked: routeTest.open()
                Popup {
                    id: routeTest
                    objectName: "routeTestFlyout"
                    y: parent.height + 4
                    x: parent.width - width
                    width: 340
                    padding: 12
                    onOpened: root.routeTestOpened()
                    background: Rectangle { color: ThemeHelper.surface; border.color: ThemeHelper.border; radius: 8 }
                    contentItem: ColumnLayout {
                        spacing: 8
                        Label { text: Texts.get("RouteTest_Title"); font.bold: true; color: ThemeHelper.text }
                        RowLayout {
                            spacing: 8
                            TextField {
                                objectName: "routeTestInput"
                                enabled: root.routeTestEnabled
                                placeholderText: Texts.get("RouteTest_Placeholder")
                                placeholderTextColor: ThemeHelper.subtleText
                                Layout.fillWidth: true
                                onAccepted: if (root.controller) root.controller.runRouteTest(text)
                                Component.onCompleted: root.routeTestOpened.connect(() => { forceActiveFocus(); selectAll(); })
                                onTextChanged: root.routeTestText = text
                            }
                            Button {
                                objectName: "routeTestRun"
                                text: Texts.get("RouteTest_Run")
                                enabled: root.routeTestEnabled && !root.routeTestBusy
                                onClicked: if (root.controller) root.controller.runRouteTest(root.routeTestText)
                            }
                        }
                        RowLayout {
                            objectName: "routeTestResult"
                            readonly property bool shown: root.routeTestBusy || root.routeTestBadge >= 0
                            visible: shown || root.routeTestMessage.length > 0
                            spacing: shown ? 8 : 0
                            Layout.fillWidth: true
                            BusyIndicator {
                                objectName: "routeTestBusy"
                                running: root.routeTestBusy
                                visible: root.routeTestBusy
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                            }
                            Label {
                                objectName: "routeTestBadge"
                                visible: root.routeTestBadge >= 0
                                leftPadding: 6
                                rightPadding: 6
                                topPadding: 2
                                bottomPadding: 2
                                Layout.maximumWidth: 160
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                font.bold: true
                                color: root.routeTestBadge === 3 ? ThemeHelper.text : root.routeTestBadge === 0 ? ThemeHelper.accentText : "#FFFFFF"
                                text: root.routeTestBadge === 0 ? Texts.get("RouteTest_Proxy")
                                    : root.routeTestBadge === 1 ? Texts.get("RouteTest_Direct")
                                    : root.routeTestBadge === 2 ? Texts.get("RouteTest_Block") : root.routeTestBadgeText
                                background: Rectangle {
                                    radius: 4
                                    color: root.routeTestBadge === 0 ? ThemeHelper.accent
                                         : root.routeTestBadge === 1 ? "#15803D"
                                         : root.routeTestBadge === 2 ? ThemeHelper.danger : ThemeHelper.windowAlt
                                }
                            }
                            Label {
                                objectName: "routeTestMessage"
                                text: root.routeTestMessage
                                textFormat: Text.PlainText
                                visible: text.length > 0
                                color: ThemeHelper.subtleText
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: ThemeHelper.surface
            border.color: ThemeHelper.border
            radius: 6

            ListView {
                id: logView
                objectName: "logView"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                model: root.feed
                boundsBehavior: Flickable.StopAtBounds
                // A height found after the window was shown keeps the end in view.
                onHeightChanged: if (autoScroll.checked) logView.positionViewAtEnd()
                ScrollBar.vertical: ScrollBar {}
                delegate: Text {
                    required property string timestampMarkup
                    required property string restMarkup
                    width: ListView.view.width
                    textFormat: Text.StyledText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: ThemeHelper.text
                    text: "<font color=\"" + ThemeHelper.timestamp + "\">" + timestampMarkup + "</font>" + restMarkup
                }
            }
        }
    }
}
