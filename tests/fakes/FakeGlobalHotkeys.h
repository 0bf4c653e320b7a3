#pragma once

#include "platform/IGlobalHotkeys.h"

#include <QList>

// Hotkeys held in a list; combinations in TakenByOthers behave as if another program
// held them.
class FakeGlobalHotkeys : public IGlobalHotkeys
{
    Q_OBJECT
public:
    struct Entry
    {
        quintptr Window = 0;
        int Id = 0;
        unsigned Modifiers = 0; // as registered, no-repeat bit included
        unsigned VirtualKey = 0;
    };

    using IGlobalHotkeys::IGlobalHotkeys;

    HotkeyResult Register(quintptr window, int id, unsigned modifiers, unsigned virtualKey) override;
    HotkeyResult Unregister(quintptr window, int id) override;

    // Presses the combination as the user would; true when a registration took it.
    bool Press(unsigned modifiers, unsigned virtualKey);

    QList<Entry> Registered;
    // (modifiers without no-repeat, key) pairs held elsewhere.
    QList<QPair<unsigned, unsigned>> TakenByOthers;
};
