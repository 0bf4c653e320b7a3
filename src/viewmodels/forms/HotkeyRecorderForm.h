#pragma once

#include "viewmodels/IDialogService.h"
#include "viewmodels/forms/DialogButton.h"
#include "viewmodels/forms/FormText.h"

#include <QObject>
#include <QString>

// Records one global hotkey: at least one modifier (Alt 1, Ctrl 2, Shift 4,
// Win 8) plus one other key, as a virtual-key code. Also the rules of the dialog
// that hosts it: Save, Clear and the result.
class HotkeyRecorderForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString displayText READ DisplayText NOTIFY displayChanged)
    Q_PROPERTY(bool invalidMessageOpen READ IsInvalidMessageOpen NOTIFY displayChanged)
    Q_PROPERTY(bool saveEnabled READ SaveEnabled NOTIFY displayChanged)
    Q_PROPERTY(bool clearEnabled READ ClearEnabled CONSTANT)

public:
    // The combination the dialog opens with (virtual key 0: none).
    HotkeyRecorderForm(int mods, int vk, QObject* parent = nullptr);

    int Mods() const { return m_mods; }
    int Vk() const { return m_vk; }

    // The combination's text, or the placeholder while the key is 0.
    QString DisplayText() const;
    bool ShowsPlaceholder() const { return m_vk == 0; }

    // The message bar refusing a key pressed without a modifier.
    bool IsInvalidMessageOpen() const { return m_invalidOpen; }
    static FormText InvalidMessage() { return FormText{QStringLiteral("Personalize_HotkeyInvalidMsg"), {}}; }

    // 16, 17, 18 (Shift, Control, Alt), 91 and 92 (Win) and 160-165 (their left
    // and right keys).
    static bool IsModifierKey(int vk);
    // A key press with the modifiers held now. Modifier keys alone change nothing
    // (the user is still assembling the combination); a key without a modifier is
    // refused with the message; otherwise the combination is captured. A key the
    // program cannot name (0) is ignored. Always handled.
    bool KeyDown(int vk, int heldModifiers);

    // The bridge from Qt's key events: the virtual-key code of a Qt key (0 when
    // it has none; keypad keys need the keypad modifier) and the modifier bits.
    static int VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static int ModifiersFromQt(Qt::KeyboardModifiers modifiers);
    Q_INVOKABLE bool QtKeyPressed(int qtKey, int qtModifiers);

    // The host: Save is usable when the dialog opened with a combination and once
    // one was captured; Clear only when it opened with a combination.
    bool SaveEnabled() const { return m_saveEnabled; }
    bool ClearEnabled() const { return m_clearEnabled; }
    HotkeyRecorderResult Result(DialogButton button) const;

signals:
    void ComboCaptured();
    void displayChanged();

private:
    int m_mods;
    int m_vk;
    bool m_invalidOpen = false;
    bool m_saveEnabled;
    bool m_clearEnabled;
};
