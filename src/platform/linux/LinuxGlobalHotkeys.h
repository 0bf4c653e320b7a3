#pragma once

#include "platform/IGlobalHotkeys.h"

#include <QString>

#include <memory>

// Global hotkeys as passive key grabs on the X11 root window, through a connection of
// our own (so it works whatever Qt platform plugin draws the windows). Each grab is
// made four times, with and without NumLock and CapsLock, so those locks do not
// disable the hotkey. Without an X11 display every registration fails as "taken".
class LinuxGlobalHotkeys : public IGlobalHotkeys
{
    Q_OBJECT
public:
    // An empty display name means $DISPLAY.
    explicit LinuxGlobalHotkeys(QString displayName = {}, QObject* parent = nullptr);
    ~LinuxGlobalHotkeys() override;

    HotkeyResult Register(quintptr window, int id, unsigned modifiers, unsigned virtualKey) override;
    HotkeyResult Unregister(quintptr window, int id) override;

    // The X keysym of a Windows virtual-key code; 0 when the key has no equivalent.
    static quint32 KeysymForVirtualKey(unsigned virtualKey);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
