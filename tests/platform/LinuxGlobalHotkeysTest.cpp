/*
 * Checks global hotkeys against a real X server: mapping of virtual keys, exclusive grabs,
 * delivery of presses and release of grabs. The fixture starts a private Xvfb for each test and
 * hands its display name to the hotkey backends and to a fake keyboard. Key events made by the
 * keyboard go through that server and come back as HotkeyPressed signals, which the tests count
 * while polling. Two tests need no server and use the backend without a display or just its
 * mapping function.
 */
#include "platform/linux/LinuxGlobalHotkeys.h"
#include "fakes/ProcessGroupProbe.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <dlfcn.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace {

constexpr unsigned CtrlAlt = IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt;
// Virtual key code of the letter P, the same number as its uppercase ASCII code; the fake keyboard
// presses it as XK_p.
constexpr unsigned KeyP = 0x50;

TEST(LinuxGlobalHotkeys, WithoutADisplayEveryRegistrationIsTaken)
{
    // The test main removes DISPLAY.
    LinuxGlobalHotkeys hotkeys;
    EXPECT_EQ(hotkeys.Register(1, 1, CtrlAlt, KeyP), HotkeyResult::Taken);
    // A refused registration leaves nothing behind that could be unregistered.
    EXPECT_EQ(hotkeys.Unregister(1, 1), HotkeyResult::NotRegistered);
}

TEST(LinuxGlobalHotkeys, VirtualKeysMapToKeysyms)
{
    // Letters map to the lowercase keysym, so 0x41 gives XK_a. A result of 0 means that the key
    // has no mapping.
    const struct
    {
        unsigned vk;
        quint32 keysym;
    } cases[] = {
        {0x41, XK_a},     {0x5A, XK_z},    {0x30, XK_0},     {0x39, XK_9},     {0x70, XK_F1}, {0x7B, XK_F12}, {0x60, XK_KP_0},
        {0x20, XK_space}, {0x25, XK_Left}, {0xC0, XK_grave}, {0xBD, XK_minus}, {0x07, 0},     {0xFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxGlobalHotkeys::KeysymForVirtualKey(c.vk), c.keysym) << "vk " << c.vk;
}

// A private X server for the grabs; skipped when Xvfb is not installed.
class XvfbHotkeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb not installed";
        // -displayfd 1: Xvfb picks a free display and prints its number when ready;
        // -noreset: the server must not restart when its last client leaves.
        m_server.start(xvfb,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
        ASSERT_TRUE(m_server.waitForStarted(5000));
        ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return m_server.canReadLine(); }, 10000));
        // The server prints only the number: 99 becomes the display name :99.
        m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    }

    // Runs after a skipped or failed SetUp as well, when the server may never have started; hence
    // the look at its state.
    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            // Asks politely first and kills after 3 seconds. The wait that follows collects the
            // killed server and returns at once if it has already ended.
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished(3000);
        }
    }

    QProcess m_server;
    QString m_display;
};

TEST_F(XvfbHotkeys, GrabsAreExclusiveBetweenClientsAndWithinOne)
{
    // Each backend stands for a separate program on the same display.
    LinuxGlobalHotkeys first(m_display);
    LinuxGlobalHotkeys second(m_display);

    // ModNoRepeat is not part of the combination: the attempts below leave it out and still
    // collide with this one.
    EXPECT_EQ(first.Register(10, 1, CtrlAlt | IGlobalHotkeys::ModNoRepeat, KeyP), HotkeyResult::Ok);
    // Another program holding the combination.
    EXPECT_EQ(second.Register(20, 1, CtrlAlt, KeyP), HotkeyResult::Taken);
    // The same program registering it again under another id.
    EXPECT_EQ(first.Register(10, 2, CtrlAlt, KeyP), HotkeyResult::Taken);
    // Other modifiers make another combination.
    EXPECT_EQ(second.Register(20, 1, IGlobalHotkeys::ModControl | IGlobalHotkeys::ModShift, KeyP), HotkeyResult::Ok);

    EXPECT_EQ(first.Unregister(10, 1), HotkeyResult::Ok);
    EXPECT_EQ(first.Unregister(10, 1), HotkeyResult::NotRegistered);
    // Unregister must give the grab back to the server and not just forget the id; another client
    // getting the combination proves it.
    EXPECT_EQ(second.Register(20, 2, CtrlAlt, KeyP), HotkeyResult::Ok);
}

// Key presses as a keyboard would make them, through the XTEST extension of the
// private server (the client libraries are loaded at run time; only their runtime
// packages need to be installed).
class FakeKeyboard
{
public:
    // When a library, a function or the display is missing, m_display stays null and Usable()
    // returns false, so the test can skip.
    explicit FakeKeyboard(const QString& display)
    {
        m_x11 = ::dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
        // A library that did load is still released by the destructor.
        if (!m_x11 || !m_xtst)
            return;
        // The function types use void* for the display and plain integers for the rest, so the X11
        // function headers are not needed to build this.
        open = reinterpret_cast<OpenFn>(::dlsym(m_x11, "XOpenDisplay"));
        close = reinterpret_cast<CloseFn>(::dlsym(m_x11, "XCloseDisplay"));
        keycode = reinterpret_cast<KeycodeFn>(::dlsym(m_x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<FlushFn>(::dlsym(m_x11, "XFlush"));
        fake = reinterpret_cast<FakeFn>(::dlsym(m_xtst, "XTestFakeKeyEvent"));
        if (open && close && keycode && flush && fake)
            m_display = open(display.toLocal8Bit().constData());
    }
    ~FakeKeyboard()
    {
        // The display goes first, because close points into libX11 and must not be called after
        // that library is unloaded.
        if (m_display)
            close(m_display);
        if (m_xtst)
            ::dlclose(m_xtst);
        if (m_x11)
            ::dlclose(m_x11);
    }
    bool Usable() const { return m_display != nullptr; }
    // Call only when Usable() is true; otherwise the function pointers may be null. Each press
    // needs a matching release, or the key stays down on the server for the steps that follow.
    void Key(unsigned long keysym, bool press)
    {
        // XTEST wants the keycode of the current layout, not the keysym. The last argument is the
        // delay, 0 for at once.
        fake(m_display, keycode(m_display, keysym), press ? 1 : 0, 0);
        // Without the flush the event would stay in the client's buffer, as nothing else here
        // sends it on.
        flush(m_display);
    }

private:
    using OpenFn = void* (*)(const char*);
    using CloseFn = int (*)(void*);
    using KeycodeFn = unsigned char (*)(void*, unsigned long);
    using FlushFn = int (*)(void*);
    using FakeFn = int (*)(void*, unsigned int, int, unsigned long);
    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    KeycodeFn keycode = nullptr;
    FlushFn flush = nullptr;
    FakeFn fake = nullptr;
};

TEST_F(XvfbHotkeys, PressesReachTheOwnerWithNumLockOnAndRepeatsAreDropped)
{
    FakeKeyboard keyboard(m_display);
    if (!keyboard.Usable())
        GTEST_SKIP() << "libX11/libXtst not available";
    LinuxGlobalHotkeys hotkeys(m_display);
    QList<QPair<quintptr, int>> pressed;
    QObject::connect(&hotkeys, &IGlobalHotkeys::HotkeyPressed, [&](quintptr w, int id) { pressed.append({w, id}); });
    ASSERT_EQ(hotkeys.Register(77, 3, CtrlAlt | IGlobalHotkeys::ModNoRepeat, KeyP), HotkeyResult::Ok);

    // Presses P the given number of times without a release in between, so chord(3) looks like one
    // key held down through two repeats.
    const auto chord = [&](int presses) {
        keyboard.Key(XK_Control_L, true);
        keyboard.Key(XK_Alt_L, true);
        for (int i = 0; i < presses; ++i)
            keyboard.Key(XK_p, true); // a held key repeats its press
        keyboard.Key(XK_p, false);
        keyboard.Key(XK_Alt_L, false);
        keyboard.Key(XK_Control_L, false);
    };
    chord(3);
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return !pressed.isEmpty(); }, 3000));
    // The condition is never true, so this waits the full 200 ms while events are still handled.
    // Repeats that were wrongly let through would show up by then.
    ProcessGroupProbe::WaitUntil([] { return false; }, 200);
    EXPECT_EQ(pressed, (QList<QPair<quintptr, int>>{{77, 3}}));

    // NumLock on must not disable the hotkey.
    keyboard.Key(XK_Num_Lock, true);
    // Press and release together toggle the lock: this pair turns NumLock on, the later pair turns
    // it off again.
    keyboard.Key(XK_Num_Lock, false);
    chord(1);
    EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return pressed.size() == 2; }, 3000));

    // Without Alt the combination is another one.
    keyboard.Key(XK_Num_Lock, true);
    keyboard.Key(XK_Num_Lock, false);
    keyboard.Key(XK_Control_L, true);
    keyboard.Key(XK_p, true);
    keyboard.Key(XK_p, false);
    keyboard.Key(XK_Control_L, false);
    // Nothing should arrive, so there is no event to wait for; the pause gives a wrong press time
    // to appear.
    ProcessGroupProbe::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(pressed.size(), 2);
}

// Letting go of the modifiers before the key is an ordinary way to end a
// chord; every later press is still a press, not a repeat.
TEST_F(XvfbHotkeys, AChordWhoseModifiersAreReleasedFirstFiresEveryTime)
{
    FakeKeyboard keyboard(m_display);
    if (!keyboard.Usable())
        GTEST_SKIP() << "libX11/libXtst not available";
    LinuxGlobalHotkeys hotkeys(m_display);
    int pressed = 0;
    QObject::connect(&hotkeys, &IGlobalHotkeys::HotkeyPressed, [&](quintptr, int) { ++pressed; });
    ASSERT_EQ(hotkeys.Register(77, 1, CtrlAlt | IGlobalHotkeys::ModNoRepeat, KeyP), HotkeyResult::Ok);
    for (int chord = 1; chord <= 3; ++chord) {
        keyboard.Key(XK_Control_L, true);
        keyboard.Key(XK_Alt_L, true);
        keyboard.Key(XK_p, true);
        // Both modifiers are up before P is, so the release of P no longer carries the registered
        // combination. The backend must still notice it, or the next press would pass for a repeat
        // and be dropped.
        keyboard.Key(XK_Control_L, false);
        keyboard.Key(XK_Alt_L, false);
        keyboard.Key(XK_p, false);
        EXPECT_TRUE(ProcessGroupProbe::WaitUntil([&] { return pressed == chord; }, 3000)) << "chord " << chord << ": " << pressed;
    }
}

TEST_F(XvfbHotkeys, UnknownKeyIsRefused)
{
    LinuxGlobalHotkeys hotkeys(m_display);
    // The mapping table above gives keysym 0 for this code, so there is no key to grab.
    EXPECT_EQ(hotkeys.Register(1, 1, CtrlAlt, 0x07), HotkeyResult::InvalidKey);
}

TEST_F(XvfbHotkeys, ReleasingTheBackendReleasesItsGrabs)
{
    {
        // The block ends the first backend without an Unregister; its destruction alone has to
        // free the combination.
        LinuxGlobalHotkeys first(m_display);
        ASSERT_EQ(first.Register(1, 1, CtrlAlt, KeyP), HotkeyResult::Ok);
    }
    LinuxGlobalHotkeys second(m_display);
    EXPECT_EQ(second.Register(2, 1, CtrlAlt, KeyP), HotkeyResult::Ok);
}

} // namespace
