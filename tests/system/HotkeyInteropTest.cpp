/*
 * Exercises the static hotkey functions against a fake backend that stands in for the system. A
 * registration goes through the static call into the fake, a simulated press comes back as a
 * signal with the window and id, and a failed call leaves a reason that LastError returns. The
 * backend is shared by the whole process, so the fixture installs a new fake before a test and
 * takes it out afterwards.
 */
#include "system/HotkeyInterop.h"
#include "fakes/FakeGlobalHotkeys.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr unsigned CtrlAlt = IGlobalHotkeys::ModControl | IGlobalHotkeys::ModAlt;
constexpr unsigned KeyK = 0x4B;
constexpr quintptr Window = 0x1234;

class HotkeyInteropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fake = std::make_shared<FakeGlobalHotkeys>();
        HotkeyInterop::SetBackend(m_fake);
    }
    // The backend outlives the fixture, so without this the next test would start with the fake of
    // the last one.
    void TearDown() override { HotkeyInterop::SetBackend(nullptr); }

    std::shared_ptr<FakeGlobalHotkeys> m_fake;
};

TEST_F(HotkeyInteropTest, RegisterPressAndUnregister)
{
    QList<QPair<quintptr, int>> pressed;
    QObject::connect(m_fake.get(), &IGlobalHotkeys::HotkeyPressed, [&](quintptr w, int id) { pressed.append({w, id}); });

    EXPECT_TRUE(HotkeyInterop::RegisterHotKey(Window, 1, CtrlAlt | IGlobalHotkeys::ModNoRepeat, KeyK));
    EXPECT_EQ(HotkeyInterop::LastError(), 0u);
    // The registration carried ModNoRepeat and the press does not, yet they match: that flag is
    // not part of the combination.
    EXPECT_TRUE(m_fake->Press(CtrlAlt, KeyK));
    EXPECT_EQ(pressed, (QList<QPair<quintptr, int>>{{Window, 1}}));

    EXPECT_TRUE(HotkeyInterop::UnregisterHotKey(Window, 1));
    EXPECT_FALSE(m_fake->Press(CtrlAlt, KeyK));
}

TEST_F(HotkeyInteropTest, FailuresLeaveTheirReason)
{
    // Listed without ModNoRepeat but requested with it; the request still has to count as the same
    // combination.
    m_fake->TakenByOthers.append({CtrlAlt, KeyK});
    EXPECT_FALSE(HotkeyInterop::RegisterHotKey(Window, 1, CtrlAlt | IGlobalHotkeys::ModNoRepeat, KeyK));
    EXPECT_EQ(HotkeyInterop::LastError(), HotkeyInterop::ErrorHotkeyAlreadyRegistered);

    // The refused registration above must not have left id 1 behind, so there is nothing to
    // unregister.
    EXPECT_FALSE(HotkeyInterop::UnregisterHotKey(Window, 1));
    EXPECT_EQ(HotkeyInterop::LastError(), HotkeyInterop::ErrorHotkeyNotRegistered);

    // A later success clears the reason.
    EXPECT_TRUE(HotkeyInterop::RegisterHotKey(Window, 2, IGlobalHotkeys::ModShift, KeyK));
    EXPECT_EQ(HotkeyInterop::LastError(), 0u);
    // The same program taking the combination again under another id is refused too.
    EXPECT_FALSE(HotkeyInterop::RegisterHotKey(Window, 3, IGlobalHotkeys::ModShift, KeyK));
    EXPECT_EQ(HotkeyInterop::LastError(), HotkeyInterop::ErrorHotkeyAlreadyRegistered);
}

TEST_F(HotkeyInteropTest, ReasonBelongsToTheCallingThread)
{
    EXPECT_FALSE(HotkeyInterop::UnregisterHotKey(Window, 9));
    // Starts at 1 so that the 0 expected below can only come from the call on the other thread.
    unsigned other = 1;
    std::thread([&] { other = HotkeyInterop::LastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(HotkeyInterop::LastError(), HotkeyInterop::ErrorHotkeyNotRegistered);
}

TEST(HotkeyInteropDefault, WithoutABackendRegistrationReportsTaken)
{
    // Clears the backend explicitly, so the result does not depend on which tests ran before.
    HotkeyInterop::SetBackend(nullptr);
    EXPECT_FALSE(HotkeyInterop::RegisterHotKey(Window, 1, CtrlAlt, KeyK));
    EXPECT_EQ(HotkeyInterop::LastError(), HotkeyInterop::ErrorHotkeyAlreadyRegistered);
    HotkeyInterop::SetBackend(nullptr);
}

} // namespace
