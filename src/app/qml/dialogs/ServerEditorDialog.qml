pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelagon

// One server typed in by hand: a control per connection field, of which only
// those that matter for the chosen protocol, transport and security show.
// The boxes only hold copies; Save lets the dialog service write them through
// the form, Cancel and Escape leave the server as it was.
Dialog {
    id: dialog
    required property ServerEditorDialogModel model
    // 1 Save, 0 Cancel or Escape.
    signal closedWith(int button)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    title: dialog.model.title
    padding: 20
    topPadding: 8
    rightPadding: 6
    contentWidth: 454
    // As tall as the fields, at most 520 and never beyond the window.
    contentHeight: Math.min(fields.implicitHeight, 520,
                            (dialog.parent ? dialog.parent.height : 600) - implicitHeaderHeight - implicitFooterHeight - 56)
    property int chosenButton: 0
    onClosed: dialog.closedWith(dialog.chosenButton)

    readonly property ThemePalette themePalette: ThemePalette { raised: true }

    function save() {
        dialog.chosenButton = 1;
        dialog.close();
    }
    function isShown(control: string): bool {
        return control.length === 0 || dialog.model.shown[control] === true;
    }

    background: Rectangle {
        color: ThemeHelper.surface
        border.color: ThemeHelper.border
        radius: 8
    }
    header: Label {
        text: dialog.title
        font.pixelSize: 18
        font.bold: true
        color: ThemeHelper.text
        padding: 20
        bottomPadding: 4
        elide: Text.ElideRight
    }

    component BoxBackground: Rectangle {
        property bool focused: false
        color: ThemeHelper.window
        border.color: focused ? ThemeHelper.accent : ThemeHelper.border
        radius: 4
    }

    component FieldHeader: Label {
        color: ThemeHelper.text
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    // A one-line text field. The box is filled once: a binding would rewrite it
    // under the user's fingers.
    component TextFieldRow: ColumnLayout {
        id: row
        required property string field
        required property string header
        property string shownBy: field
        property string placeholder: ""
        spacing: 4
        visible: dialog.isShown(row.shownBy)
        Layout.fillWidth: true
        FieldHeader { text: row.header }
        TextField {
            id: box
            objectName: "box" + row.field
            placeholderText: row.placeholder
            color: ThemeHelper.text
            selectByMouse: true
            leftPadding: 8
            rightPadding: 8
            Layout.fillWidth: true
            background: BoxBackground { focused: box.activeFocus }
            Component.onCompleted: text = dialog.model.fieldText(row.field)
            onTextEdited: dialog.model.setFieldText(row.field, text)
            Keys.onReturnPressed: dialog.save()
        }
    }

    // A multi-line field: wrapping for long keys, or the fixed-height JSON box.
    component TextAreaRow: ColumnLayout {
        id: area
        required property string field
        required property string header
        property string shownBy: field
        property string placeholder: ""
        property bool json: false
        spacing: 4
        visible: dialog.isShown(area.shownBy)
        Layout.fillWidth: true
        FieldHeader { text: area.header }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: area.json ? 104 : Math.max(36, areaBox.implicitHeight)
            TextArea {
                id: areaBox
                objectName: "box" + area.field
                placeholderText: area.placeholder
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                wrapMode: area.json ? TextEdit.NoWrap : TextEdit.Wrap
                background: BoxBackground { focused: areaBox.activeFocus }
                Component.onCompleted: text = dialog.model.fieldText(area.field)
                onTextChanged: dialog.model.setFieldText(area.field, text)
            }
        }
    }

    // A number entry: typed text follows the box's rule in the model; leaving
    // the box shows the value it keeps.
    component NumberRow: ColumnLayout {
        id: number
        required property string field
        required property string header
        property string shownBy: ""
        spacing: 4
        visible: dialog.isShown(number.shownBy)
        Layout.fillWidth: true
        FieldHeader { text: number.header }
        RowLayout {
            spacing: 4
            TextField {
                id: numberBox
                objectName: "box" + number.field
                inputMethodHints: Qt.ImhDigitsOnly
                color: ThemeHelper.text
                selectByMouse: true
                leftPadding: 8
                rightPadding: 8
                Layout.preferredWidth: 160
                background: BoxBackground { focused: numberBox.activeFocus }
                Component.onCompleted: text = dialog.model.numberText(number.field)
                onTextEdited: dialog.model.setNumberText(number.field, text)
                onEditingFinished: text = dialog.model.numberText(number.field)
                Keys.onReturnPressed: {
                    text = dialog.model.numberText(number.field);
                    dialog.save();
                }
                Keys.onUpPressed: number.step(1)
                Keys.onDownPressed: number.step(-1)
            }
            Button {
                objectName: "down" + number.field
                text: "\u2212"
                implicitWidth: 32
                focusPolicy: Qt.NoFocus
                onClicked: number.step(-1)
            }
            Button {
                objectName: "up" + number.field
                text: "+"
                implicitWidth: 32
                focusPolicy: Qt.NoFocus
                onClicked: number.step(1)
            }
        }
        function step(delta: int) {
            dialog.model.stepNumber(number.field, delta);
            numberBox.text = dialog.model.numberText(number.field);
        }
    }

    component ChoiceRow: ColumnLayout {
        id: choice
        required property string name
        required property string header
        property string shownBy: ""
        property var choices: []
        property int current: -1
        signal chosen(int index)
        spacing: 4
        visible: dialog.isShown(choice.shownBy)
        Layout.fillWidth: true
        FieldHeader { text: choice.header }
        ComboBox {
            objectName: choice.name
            model: choice.choices
            currentIndex: choice.current
            // Never narrower than the longest choice ("2022-blake3-chacha20-poly1305"),
            // and as wide as the text boxes: the open list is as wide as the box, and
            // its current entry is set in a heavier weight than the box measures.
            implicitContentWidthPolicy: ComboBox.WidestText
            Layout.minimumWidth: Math.max(200, implicitWidth)
            Layout.fillWidth: true
            // The shown choice starts where the text boxes' texts and the open list's entries do.
            leftPadding: padding + 4
            onActivated: (index) => choice.chosen(index)
        }
    }

    component CheckRow: CheckBox {
        id: check
        required property string name
        required property string shownBy
        objectName: check.name
        visible: dialog.isShown(check.shownBy)
        // The box lines up with the left edge of the fields above and below.
        leftPadding: 0
        contentItem: Label {
            text: check.text
            color: ThemeHelper.text
            wrapMode: Text.Wrap
            leftPadding: check.indicator.width + check.spacing
            verticalAlignment: Text.AlignVCenter
        }
        Layout.fillWidth: true
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        // Always shown while fields lie below the fold, so nobody misses them.
        ScrollBar.vertical.policy: fields.implicitHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

        ColumnLayout {
            id: fields
            width: scroll.availableWidth - 14
            spacing: 10

            TextFieldRow { field: "Name"; shownBy: ""; header: Texts.get("EditServer_Name") }
            TextFieldRow { field: "Host"; shownBy: ""; header: Texts.get("EditServer_Address") }
            NumberRow { field: "Port"; header: Texts.get("EditServer_Port") }
            ChoiceRow {
                name: "protocolBox"
                header: Texts.get("EditServer_Protocol")
                choices: dialog.model.protocolLabels
                current: dialog.model.protocolIndex
                onChosen: (index) => dialog.model.protocolIndex = index
            }
            ChoiceRow {
                name: "cipherBox"
                shownBy: "Cipher"
                header: Texts.get("EditServer_Encryption")
                choices: dialog.model.cipherChoices
                current: dialog.model.cipherIndex
                onChosen: (index) => dialog.model.cipherIndex = index
            }
            TextFieldRow { field: "Username"; header: Texts.get("EditServer_SocksUsername") }
            ColumnLayout {
                objectName: "passwordRow"
                spacing: 4
                visible: dialog.isShown("Password")
                Layout.fillWidth: true
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    FieldHeader { text: Texts.get("EditServer_Password") }
                    IconButton {
                        objectName: "revealButton"
                        glyph: dialog.model.passwordRevealed ? "eyeoff" : "eye"
                        tip: dialog.model.passwordRevealToolTip
                        implicitHeight: 22
                        implicitWidth: 30
                        onClicked: dialog.model.togglePasswordRevealed()
                    }
                }
                TextField {
                    id: passwordBox
                    objectName: "boxPassword"
                    echoMode: dialog.model.passwordRevealed ? TextInput.Normal : TextInput.Password
                    color: ThemeHelper.text
                    selectByMouse: true
                    leftPadding: 8
                    rightPadding: 8
                    Layout.fillWidth: true
                    background: BoxBackground { focused: passwordBox.activeFocus }
                    Component.onCompleted: text = dialog.model.fieldText("Password")
                    onTextEdited: dialog.model.setFieldText("Password", text)
                    Keys.onReturnPressed: dialog.save()
                }
            }
            TextFieldRow { field: "Uuid"; header: "UUID (VMess / VLESS)" }
            NumberRow { field: "AlterId"; shownBy: "AlterId"; header: "AlterId (VMess)" }
            ChoiceRow {
                name: "transportBox"
                shownBy: "Transport"
                header: Texts.get("EditServer_Transport")
                choices: dialog.model.transportChoices
                current: dialog.model.transportIndex
                onChosen: (index) => dialog.model.transportIndex = index
            }
            TextFieldRow { field: "Path"; header: Texts.get("EditServer_Path") }
            TextFieldRow { field: "WsHost"; header: Texts.get("EditServer_WsHost") }
            ChoiceRow {
                name: "xhttpModeBox"
                shownBy: "XhttpMode"
                header: "XHTTP Mode"
                choices: dialog.model.xhttpModeChoices
                current: dialog.model.xhttpModeIndex
                onChosen: (index) => dialog.model.xhttpModeIndex = index
            }
            TextAreaRow { field: "XhttpExtra"; header: "XHTTP Extra (JSON)"; json: true }
            ChoiceRow {
                name: "securityBox"
                shownBy: "Security"
                header: Texts.get("EditServer_Security")
                choices: dialog.model.securityChoices
                current: dialog.model.securityIndex
                onChosen: (index) => dialog.model.securityIndex = index
            }
            TextFieldRow { field: "Sni"; header: "SNI" }
            TextFieldRow { field: "Fingerprint"; header: Texts.get("EditServer_Fingerprint") }
            CheckRow {
                name: "allowInsecureBox"
                shownBy: "AllowInsecure"
                text: Texts.get("EditServer_AllowInsecure")
                checked: dialog.model.allowInsecure
                onToggled: dialog.model.allowInsecure = checked
            }
            CheckRow {
                name: "useSystemCaBox"
                shownBy: "UseSystemCa"
                text: Texts.get("EditServer_UseSystemCa")
                checked: dialog.model.useSystemCa
                onToggled: dialog.model.useSystemCa = checked
            }
            TextAreaRow { field: "PinnedPeerCertSha256"; header: Texts.get("EditServer_CertFingerprint") }
            TextAreaRow {
                field: "EchConfigList"
                header: "ECH ConfigList"
                placeholder: Texts.get("EditServer_EchPlaceholder")
            }
            TextFieldRow { field: "PublicKey"; header: "PublicKey (Reality)" }
            TextFieldRow { field: "ShortId"; header: "ShortId (Reality)" }
            TextFieldRow { field: "SpiderX"; header: "SpiderX (Reality)" }
            TextFieldRow { field: "Flow"; header: "Flow (VLESS)"; placeholder: Texts.get("EditServer_FlowPlaceholder") }
            TextAreaRow {
                field: "VlessEncryption"
                header: "VLESS encryption (PQ)"
                placeholder: Texts.get("EditServer_FinalmaskPlaceholder")
            }
            TextFieldRow { field: "WgPrivateKey"; shownBy: "WireGuard"; header: "Private Key" }
            TextFieldRow { field: "WgPublicKey"; shownBy: "WireGuard"; header: "Peer Public Key" }
            TextFieldRow { field: "WgPreSharedKey"; shownBy: "WireGuard"; header: "Pre-shared Key" }
            TextFieldRow {
                field: "WgLocalAddress"
                shownBy: "WireGuard"
                header: "Local Address"
                placeholder: "172.16.0.2/32, fd00::2/128"
            }
            NumberRow { field: "WgMtu"; shownBy: "WireGuard"; header: "MTU" }
            TextFieldRow { field: "WgReserved"; shownBy: "WireGuard"; header: "Reserved"; placeholder: "0,0,0" }
            TextAreaRow { field: "Finalmask"; shownBy: ""; header: "Finalmask (JSON)"; json: true }
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        AccentButton {
            objectName: "primaryButton"
            text: Texts.get("Dialog_Save")
            Layout.bottomMargin: 16
            onClicked: dialog.save()
        }
        Button {
            objectName: "closeButton"
            text: Texts.get("Dialog_Cancel")
            Layout.bottomMargin: 16
            Layout.rightMargin: 20
            onClicked: {
                dialog.chosenButton = 0;
                dialog.close();
            }
        }
    }
}
