#include "fakes/ProcessGroupProbe.h"
#include "platform/linux/LinuxGlobalHotkeys.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace {

constexpr unsigned CtrlAlt = IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt;
constexpr unsigned KeyP = 0x50;

TEST(LinuxGlobalHotkeys, WithoutADisplayEveryRegistrationIsTaken)
{
    // The test main removes DISPLAY.
    LinuxGlobalHotkeys hotkeys;
    EXPECT_EQ(hotkeys.Register(1, 1, CtrlAlt, KeyP), HotkeyResult::Taken);
    EXPECT_EQ(hotkeys.Unregister(1, 1), HotkeyResult::NotRegistered);
}

TEST(LinuxGlobalHotkeys, VirtualKeysMapToKeysyms)
{
    const struct
    {
        unsigned vk;
        quint32 keysym;
    } cases[] = {
        {0x41, XK_a}, {0x5A, XK_z}, {0x30, XK_0}, {0x39, XK_9}, {0x70, XK_F1}, {0x7B, XK_F12},
        {0x60, XK_KP_0}, {0x20, XK_space}, {0x25, XK_Left}, {0xC0, XK_grave}, {0xBD, XK_minus},
        {0x07, 0}, {0xFF, 0},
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
        // -displayfd 1: Xvfb picks a free display and prints its number when ready.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("640x480x24")});
        ASSERT_TRUE(m_server.waitForStarted(5000));
        ASSERT_TRUE(ProcessGroupProbe::WaitUntil([&] { return m_server.canReadLine(); }, 10000));
        m_display = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    }

    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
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
    LinuxGlobalHotkeys first(m_display);
    LinuxGlobalHotkeys second(m_display);

    EXPECT_EQ(first.Register(10, 1, CtrlAlt | IGlobalHotkeys::ModNoRepeat, KeyP), HotkeyResult::Ok);
    // Another program holding the combination.
    EXPECT_EQ(second.Register(20, 1, CtrlAlt, KeyP), HotkeyResult::Taken);
    // The same program registering it again under another id.
    EXPECT_EQ(first.Register(10, 2, CtrlAlt, KeyP), HotkeyResult::Taken);
    // Other modifiers make another combination.
    EXPECT_EQ(second.Register(20, 1, IGlobalHotkeys::ModControl | IGlobalHotkeys::ModShift, KeyP), HotkeyResult::Ok);

    EXPECT_EQ(first.Unregister(10, 1), HotkeyResult::Ok);
    EXPECT_EQ(first.Unregister(10, 1), HotkeyResult::NotRegistered);
    EXPECT_EQ(second.Register(20, 2, CtrlAlt, KeyP), HotkeyResult::Ok);
}

TEST_F(XvfbHotkeys, UnknownKeyIsRefused)
{
    LinuxGlobalHotkeys hotkeys(m_display);
    EXPECT_EQ(hotkeys.Register(1, 1, CtrlAlt, 0x07), HotkeyResult::InvalidKey);
}

TEST_F(XvfbHotkeys, ReleasingTheBackendReleasesItsGrabs)
{
    {
        LinuxGlobalHotkeys first(m_display);
        ASSERT_EQ(first.Register(1, 1, CtrlAlt, KeyP), HotkeyResult::Ok);
    }
    LinuxGlobalHotkeys second(m_display);
    EXPECT_EQ(second.Register(2, 1, CtrlAlt, KeyP), HotkeyResult::Ok);
}

} // namespace
