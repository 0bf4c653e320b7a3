/*
 * Checks the shell's decision rules by plain calls, without a tray, a window or a real clock:
 * times, cursor positions and panel states are handed in as values. The click and window rules
 * remember earlier calls, so their tests run sequences on one object and the order of the steps
 * matters. The end-session text and the frame choice depend on their arguments alone and are
 * checked from lists of inputs. Only the icon loader touches files, in a temporary folder.
 */
#include "app/EndSession.h"
#include "app/IconFrames.h"
#include "app/TrayClickRules.h"
#include "app/WindowModeRules.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Action = TrayClickRules::Action;

TEST(TrayClickRulesTest, ClicksFollowTheDoubleClickAndPlaceRules)
{
    // 400 ms double-click time, a 16 px icon: 8 px tolerance each way.
    struct Step
    {
        // Milliseconds, on the same clock as the dismissal time in the panel state.
        qint64 at;
        std::optional<QPoint> cursor;
        // Whether the panel is open, then when it was dismissed; the cases with an open panel pass
        // -1 there.
        TrayClickRules::PanelState panel;
        Action expected;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const QPoint p(100, 700);
    // The two time limits treat their edge differently. A second click 400 ms after the first
    // still counts and one after 401 ms does not. A click 200 ms after the dismissal at 4800 is
    // ignored, but one exactly 400 ms after it, at 5200, opens the panel again. For the distance,
    // (108, 692) is 8 px off on both axes and counts, while (109, 700) is 9 px off and does not.
    const Case cases[] = {
        {"first click opens the panel", {{1000, p, {}, Action::OpenPanel}}},
        {"second click close by restores the main window",
         {{1000, p, {}, Action::OpenPanel}, {1300, QPoint(108, 692), {true, -1}, Action::RestoreMainWindow}}},
        {"second click at the time limit still counts",
         {{1000, p, {}, Action::OpenPanel}, {1400, p, {true, -1}, Action::RestoreMainWindow}}},
        {"second click too late hides the open panel", {{1000, p, {}, Action::OpenPanel}, {1401, p, {true, -1}, Action::HidePanel}}},
        {"second click too far hides the open panel",
         {{1000, p, {}, Action::OpenPanel}, {1100, QPoint(109, 700), {true, -1}, Action::HidePanel}}},
        {"no cursor position: not a second click", {{1000, p, {}, Action::OpenPanel}, {1100, std::nullopt, {true, -1}, Action::HidePanel}}},
        {"the click that dismissed the panel does not reopen it",
         {{1000, p, {}, Action::OpenPanel}, {5000, p, {false, 4800}, Action::Ignore}}},
        {"a click after the double-click time reopens it", {{1000, p, {}, Action::OpenPanel}, {5200, p, {false, 4800}, Action::OpenPanel}}},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, so no click is paired with one from the case before.
        TrayClickRules rules({400, 16, 16});
        for (const Step& s : c.steps)
            EXPECT_EQ(rules.OnSelected(s.at, s.cursor, s.panel), s.expected) << c.name << " at " << s.at;
    }
}

TEST(TrayClickRulesTest, LightDismissCountsAsSecondClickOnlyNearTheFirst)
{
    TrayClickRules rules({500, 24, 24});
    // Before any click there is no first one to pair with, whatever the time and place.
    EXPECT_FALSE(rules.IsSecondClick(10, QPoint(0, 0)));
    ASSERT_EQ(rules.OnSelected(1000, QPoint(50, 50), {}), Action::OpenPanel);
    // A 24 px icon allows 12 px each way: (62, 38) is exactly 12 off on both axes, (63, 50) is 13
    // off. The last check fails on time alone, 501 ms after the click.
    EXPECT_TRUE(rules.IsSecondClick(1200, QPoint(62, 38)));
    EXPECT_FALSE(rules.IsSecondClick(1200, QPoint(63, 50)));
    EXPECT_FALSE(rules.IsSecondClick(1501, QPoint(50, 50)));
}

TEST(WindowModeRulesTest, CompactAndFullSizesAndTheMaximisedStateRoundTrip)
{
    // One object throughout: it carries the maximised state from entering compact mode to leaving
    // it.
    WindowModeRules rules;
    WindowModeRules::Plan full = rules.Apply(false, false);
    EXPECT_EQ(full.Size, QSize(950, 600));
    EXPECT_EQ(full.Minimum, QSize(430, 260));
    EXPECT_TRUE(full.Resizable && full.Maximizable && full.TitleBarVisible && !full.Frameless);
    EXPECT_FALSE(full.MaximizeAfter);

    // The first argument asks for compact mode, the second says whether the window is maximised
    // now. A maximised window has to be restored before it can take the small fixed size.
    WindowModeRules::Plan compact = rules.Apply(true, true);
    EXPECT_EQ(compact.Size, QSize(330, 136));
    EXPECT_EQ(compact.Minimum, QSize(330, 136));
    EXPECT_TRUE(compact.RestoreFirst && compact.Frameless);
    EXPECT_FALSE(compact.Resizable || compact.Maximizable || compact.TitleBarVisible);
    EXPECT_TRUE(rules.WasMaximizedBeforeMini());

    // Going back to full size uses up the remembered state: the plan asks for maximising once and
    // the flag is cleared.
    full = rules.Apply(false, false);
    EXPECT_TRUE(full.MaximizeAfter);
    EXPECT_FALSE(rules.WasMaximizedBeforeMini());

    compact = rules.Apply(true, false);
    EXPECT_FALSE(compact.RestoreFirst);
    EXPECT_FALSE(rules.Apply(false, false).MaximizeAfter);
}

TEST(EndSessionTest, DescriptionNamesTheFlagsInOrder)
{
    struct Case
    {
        quint64 flags;
        const char* text;
    };
    // The number is padded to eight digits but never cut, so 0x1ABCDEF01 prints all nine. Its bits
    // 31 and 0 are set and bit 30 is not, which gives LOGOFF and CLOSEAPP without CRITICAL. An
    // unknown bit such as 0x2 adds no name, so the text stays shutdown/restart.
    const Case cases[] = {
        {0, "WM_ENDSESSION lParam=0x00000000 shutdown/restart"},
        {0x80000000, "WM_ENDSESSION lParam=0x80000000 LOGOFF"},
        {0x80000001, "WM_ENDSESSION lParam=0x80000001 CLOSEAPP (Restart Manager) | LOGOFF"},
        {0xC0000001, "WM_ENDSESSION lParam=0xC0000001 CLOSEAPP (Restart Manager) | CRITICAL | LOGOFF"},
        {0x40000000, "WM_ENDSESSION lParam=0x40000000 CRITICAL"},
        {0x2, "WM_ENDSESSION lParam=0x00000002 shutdown/restart"},
        {0x1ABCDEF01, "WM_ENDSESSION lParam=0x1ABCDEF01 CLOSEAPP (Restart Manager) | LOGOFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndSession::DescribeEndSession(c.flags).toStdString(), c.text);
}

TEST(IconFramesTest, BestFrameIsTheSmallestLargeEnoughElseTheLargest)
{
    // Scans as a loader would, keeping the best frame so far, so the comparison has to give the
    // same winner in any order.
    const auto pick = [](std::vector<int> sizes, int target) {
        int best = sizes.front();
        for (size_t i = 1; i < sizes.size(); ++i)
            if (IconFrames::IsBetterFrame(sizes[i], best, target))
                best = sizes[i];
        return best;
    };
    EXPECT_EQ(pick({16, 32, 48}, 30), 32);
    EXPECT_EQ(pick({16, 32, 48}, 60), 48);
    EXPECT_EQ(pick({48, 32, 16}, 30), 32);
    // Starts from 256: 16 is too small to replace it, 24 is large enough and closer to 20.
    EXPECT_EQ(pick({256, 16, 24}, 20), 24);
    EXPECT_EQ(pick({16, 24}, 20), 24);
    EXPECT_EQ(pick({32}, 20), 32);
    EXPECT_EQ(pick({16, 20}, 20), 20);
}

TEST(IconFramesTest, MissingOrCorruptFileGivesNoImage)
{
    QTemporaryDir dir;
    const QString corrupt = dir.filePath(QStringLiteral("output.ico"));
    QFile f(corrupt);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x00\x00\x01\x00\xff\xff garbage", 16));
    f.close();
    EXPECT_TRUE(IconFrames::LoadBestFrame(corrupt, 20).isNull());
    EXPECT_TRUE(IconFrames::LoadBestFrame(dir.filePath(QStringLiteral("missing.ico")), 20).isNull());

    // The counterpart with a readable image: the frame comes back at its own 32 px and is not
    // scaled to the 20 asked for.
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("ok.png"));
    ASSERT_TRUE(image.save(png));
    EXPECT_EQ(IconFrames::LoadBestFrame(png, 20).width(), 32);
}
