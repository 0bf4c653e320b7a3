/*
 * Turns key presses into one hotkey of modifier bits plus a virtual-key code. Qt events enter at
 * QtKeyPressed, which translates key and modifiers and hands both to KeyDown, the one place that
 * changes the stored combination. The view rereads its properties on displayChanged, and the host
 * asks Result for the outcome once a button closed the dialog.
 */
#include "viewmodels/forms/HotkeyRecorderForm.h"

#include "storage/GlobalHotkeyStore.h"
#include "system/Loc.h"

// Both flags start from the key alone: opened with key 0, Save waits for a capture, while Clear
// keeps its opening value, as its CONSTANT property requires.
HotkeyRecorderForm::HotkeyRecorderForm(int mods, int vk, QObject* parent)
    : QObject(parent)
    , m_mods(mods)
    , m_vk(vk)
    , m_saveEnabled(vk != 0)
    , m_clearEnabled(vk != 0)
{}

QString HotkeyRecorderForm::DisplayText() const
{
    if (m_vk == 0)
        return Loc::GetString(QStringLiteral("Personalize_HotkeyRecorderPlaceholder"));
    return GlobalHotkeyStore::FormatDisplay(m_mods, m_vk);
}

bool HotkeyRecorderForm::IsModifierKey(int vk)
{
    return vk == 16 || vk == 17 || vk == 18 || vk == 91 || vk == 92 || (vk >= 160 && vk <= 165);
}

bool HotkeyRecorderForm::KeyDown(int vk, int heldModifiers)
{
    // Tested before the missing-modifier case, so pressing Ctrl alone or a key without a code
    // neither shows nor hides the message.
    if (IsModifierKey(vk) || vk == 0)
        return true;
    if (heldModifiers == 0) {
        // The previous combination and the Save state stay, so Save still returns the last valid
        // capture.
        m_invalidOpen = true;
        emit displayChanged();
        return true;
    }
    // The state is complete before the signals go out, since listeners read it back through the
    // getters.
    m_invalidOpen = false;
    m_mods = heldModifiers;
    m_vk = vk;
    m_saveEnabled = true;
    emit displayChanged();
    emit ComboCaptured();
    return true;
}

int HotkeyRecorderForm::ModifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    int mods = 0;
    if (modifiers & Qt::ControlModifier)
        mods |= GlobalHotkeyStore::ModCtrl;
    if (modifiers & Qt::AltModifier)
        mods |= GlobalHotkeyStore::ModAlt;
    if (modifiers & Qt::ShiftModifier)
        mods |= GlobalHotkeyStore::ModShift;
    if (modifiers & Qt::MetaModifier)
        mods |= GlobalHotkeyStore::ModWin;
    return mods;
}

int HotkeyRecorderForm::VirtualKeyFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Keypad keys come first because Qt gives them the same key values as the main keys and only
    // the modifier tells them apart: keypad 5 gives 0x60 + 5 = 0x65, the main 5 gives 0x35.
    if (modifiers & Qt::KeypadModifier) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return 0x60 + (qtKey - Qt::Key_0);
        switch (qtKey) {
        case Qt::Key_Asterisk:
            return 0x6A;
        case Qt::Key_Plus:
            return 0x6B;
        case Qt::Key_Minus:
            return 0x6D;
        case Qt::Key_Period:
            return 0x6E;
        case Qt::Key_Slash:
            return 0x6F;
        case Qt::Key_Enter:
            return 0x0D;
        default:
            break;
        }
    }
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes
    // The codes are consecutive on both sides: F5 gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    // Modifier keys, so that the recorder can tell them apart.
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return 18;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return 91;
    case Qt::Key_Super_R:
        return 92;
    case Qt::Key_Backspace:
        return 0x08;
    // Qt reports Shift+Tab as Key_Backtab; without this case that combination would be ignored as
    // a key without a code.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Pause:
        return 0x13;
    case Qt::Key_CapsLock:
        return 0x14;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Print:
        return 0x2C;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_ScrollLock:
        return 0x91;
    // Punctuation by its key on a US layout, shifted or not.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return 0xBB;
    case Qt::Key_Comma:
    case Qt::Key_Less:
        return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return 0xBD;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question:
        return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
        return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
        return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
        return 0xDE;
    // Shifted digits.
    case Qt::Key_Exclam:
        // Qt reports the shifted character, so on a US layout Shift+1 arrives as Key_Exclam; going
        // back to '1' stores the same code as the unshifted digit.
        return '1';
    case Qt::Key_At:
        return '2';
    case Qt::Key_NumberSign:
        return '3';
    case Qt::Key_Dollar:
        return '4';
    case Qt::Key_Percent:
        return '5';
    case Qt::Key_AsciiCircum:
        return '6';
    case Qt::Key_Ampersand:
        return '7';
    case Qt::Key_Asterisk:
        return '8';
    case Qt::Key_ParenLeft:
        return '9';
    case Qt::Key_ParenRight:
        return '0';
    default:
        return 0;
    }
}

bool HotkeyRecorderForm::QtKeyPressed(int qtKey, int qtModifiers)
{
    const auto modifiers = Qt::KeyboardModifiers::fromInt(qtModifiers);
    return KeyDown(VirtualKeyFromQtKey(qtKey, modifiers), ModifiersFromQt(modifiers));
}

// Primary returns the combination as it stands, Secondary returns zeros with the last flag set,
// and any other close drops what was captured.
HotkeyRecorderResult HotkeyRecorderForm::Result(DialogButton button) const
{
    switch (button) {
    case DialogButton::Primary:
        return HotkeyRecorderResult{true, m_mods, m_vk, false};
    case DialogButton::Secondary:
        return HotkeyRecorderResult{true, 0, 0, true};
    default:
        return HotkeyRecorderResult{false, 0, 0, false};
    }
}
