#pragma once

#include "platform/linux/LinuxGlobalHotkeys.h"

#include <QCursor>
#include <QPoint>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace TestSupport {

// Pointer input goes to another X client (xdotool): the press that follows a move
// must find the pointer where it was sent, or it lands on whatever was under it.
inline bool WaitForPointerAt(const QPoint& at, int timeoutMs = 3000)
{
    return QTest::qWaitFor([at] { return QCursor::pos() == at; }, timeoutMs);
}

// The window manager maps, places and focuses a new window after Qt shows it; a
// click sent before the window holds the focus and has laid out its items may
// land on the window below or on an item still moving into place.
inline bool WaitForWindowSettled(QQuickWindow* window, int timeoutMs = 5000)
{
    return window && QTest::qWaitForWindowActive(window, timeoutMs) && QQuickTest::qWaitForPolish(window, timeoutMs);
}

// Hotkeys are registered on the event loop of the window that owns them; once the
// grab is held, another client is refused the key. The probe lets go before it
// returns, so it never holds the key while the event loop runs.
inline bool WaitForHotkeyHeld(unsigned modifiers, unsigned virtualKey, int timeoutMs = 5000)
{
    return QTest::qWaitFor(
        [=] {
            LinuxGlobalHotkeys probe;
            return probe.Register(1, 1, modifiers, virtualKey) == HotkeyResult::Taken;
        },
        timeoutMs);
}

} // namespace TestSupport
