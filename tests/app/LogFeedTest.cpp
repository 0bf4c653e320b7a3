/*
 * Checks how the log view follows the core's ring of log lines. LogRender holds the pure
 * arithmetic: how much of the old view is still in the ring, and where a scrolled reader should
 * end up. LogFeed is a list model that takes lines over only in flush(), so the tests append to
 * the core, flush, and look at the row signals. The core runs on fakes and no process is started.
 */
#include "app/LogFeed.h"
#include "app/LogRender.h"
#include "fakes/FakeDnsCache.h"
#include "fakes/FakeProcessLauncher.h"
#include "system/XrayService.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

TEST(LogRenderTest, OverlapIsTheLongestSuffixPrefixMatch)
{
    // The overlap tells how many rows can stay. For a,b,c followed by b,c,d it is 2, so one row
    // leaves the top and one is added at the end.
    struct Case
    {
        QStringList previous;
        QStringList current;
        int overlap;
    };
    const Case cases[] = {
        {{}, {"a"}, 0},
        {{"a", "b"}, {"a", "b", "c", "d", "e"}, 2}, // ring not full: 3 appended
        {{"a", "b", "c"}, {"b", "c", "d"}, 2},      // one line left the top
        {{"a", "b"}, {"x", "y"}, 0},                // all replaced
        {{"x", "x", "x"}, {"x", "x", "x"}, 3},      // identical lines: longest wins
        {{"a", "b", "a"}, {"a", "b", "a", "c"}, 3},
        {{"a", "b"}, {}, 0}, // cleared
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogRender::FindSuffixPrefixOverlap(c.previous, c.current), c.overlap)
            << c.previous.join(',').toStdString() << " / " << c.current.join(',').toStdString();
}

TEST(LogRenderTest, ReaderKeepsHisPlaceWhenLinesLeaveTheTop)
{
    // Full ring of 500, 20 new lines: 20 average line heights less.
    EXPECT_EQ(LogRender::KeepPlaceOffset(3000, 10000, 500, 500, 20), 3000 - 20 * 10000.0 / 500);
    // The shift is 20 lines of 20 each, 400, which is more than the offset of 100; the result
    // stops at 0.
    EXPECT_EQ(LogRender::KeepPlaceOffset(100, 10000, 500, 500, 20), 0.0);
    // Ring still filling: nothing dropped, the scroller stays.
    EXPECT_EQ(LogRender::KeepPlaceOffset(100, 1000, 10, 13, 3), std::nullopt);
    // Without a content height, or without earlier rows as in the next line, there is no average
    // line height to work with, so no new offset is given.
    EXPECT_EQ(LogRender::KeepPlaceOffset(100, 0, 500, 500, 20), std::nullopt);
    EXPECT_EQ(LogRender::KeepPlaceOffset(100, 1000, 0, 20, 30), std::nullopt);
}

TEST(LogFeedTest, FlushRendersOnlyWhatChanged)
{
    XrayService core(std::make_shared<FakeProcessLauncher>(), std::make_shared<FakeDnsCache>());
    for (int i = 0; i < 3; ++i)
        core.AppendDiagnosticLog(QStringLiteral("early %1").arg(i));
    // The feed takes over the lines already in the ring when it is built, which is why the flush
    // below has nothing to do.
    LogFeed feed(&core);
    EXPECT_EQ(feed.rowCount(), 3);
    EXPECT_FALSE(feed.flush()); // nothing arrived since

    QSignalSpy removed(&feed, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&feed, &QAbstractItemModel::rowsInserted);
    QSignalSpy flushed(&feed, &LogFeed::flushed);
    for (int i = 0; i < XrayService::LogRingCapacity; ++i)
        core.AppendDiagnosticLog(QStringLiteral("2024/01/02 10:11:12.345678 [Info] line %1").arg(i));
    ASSERT_TRUE(feed.flush());
    // More lines than the ring holds: rebuilt from the ring.
    EXPECT_EQ(feed.rowCount(), XrayService::LogRingCapacity);
    ASSERT_EQ(flushed.size(), 1);
    EXPECT_EQ(flushed.at(0).at(2).toInt(), XrayService::LogRingCapacity);

    removed.clear();
    inserted.clear();
    // The ring is full, so 20 new lines push out 20 old ones. The other 480 rows stay: rows 0 to
    // 19 are removed, then 480 to 499 are inserted.
    for (int i = 0; i < 20; ++i)
        core.AppendDiagnosticLog(QStringLiteral("tail %1").arg(i));
    ASSERT_TRUE(feed.flush());
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 19);
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 480);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 499);
    EXPECT_EQ(feed.data(feed.index(499), LogFeed::TextRole).toString(), QStringLiteral("tail 19"));

    const QModelIndex stamped = feed.index(0);
    EXPECT_EQ(feed.data(stamped, LogFeed::TimestampRole).toString(), QStringLiteral("2024/01/02 10:11:12.345678"));
    EXPECT_EQ(feed.data(stamped, LogFeed::RestRole).toString(), QStringLiteral(" [Info] line 20"));
    const QModelIndex plain = feed.index(499);
    EXPECT_EQ(feed.data(plain, LogFeed::TimestampRole).toString(), QString());
    EXPECT_EQ(feed.data(plain, LogFeed::RestRole).toString(), QStringLiteral("tail 19"));
}

TEST(LogFeedTest, ClearEmptiesTheRingAndLaterLinesStartAfresh)
{
    XrayService core(std::make_shared<FakeProcessLauncher>(), std::make_shared<FakeDnsCache>());
    core.AppendDiagnosticLog(QStringLiteral("one"));
    core.AppendDiagnosticLog(QStringLiteral("two"));
    LogFeed feed(&core);
    QSignalSpy count(&feed, &LogFeed::lineCountChanged);
    feed.clear();
    EXPECT_EQ(feed.lineCount(), 0);
    // Clearing reaches the core's ring too; otherwise the next flush would bring the old lines
    // back.
    EXPECT_TRUE(core.GetLogBuffer().isEmpty());
    EXPECT_EQ(count.size(), 1);
    core.AppendDiagnosticLog(QStringLiteral("three"));
    ASSERT_TRUE(feed.flush());
    EXPECT_EQ(feed.lineCount(), 1);
    EXPECT_EQ(feed.allText(), QStringLiteral("three"));
}

TEST(LogFeedTest, LinesFromOtherThreadsAreOnlyCounted)
{
    XrayService core(std::make_shared<FakeProcessLauncher>(), std::make_shared<FakeDnsCache>());
    LogFeed feed(&core);
    std::thread writer([&core] {
        for (int i = 0; i < 50; ++i)
            core.AppendDiagnosticLog(QStringLiteral("w %1").arg(i));
    });
    writer.join();
    EXPECT_EQ(feed.rowCount(), 0); // nothing rendered before the timer
    ASSERT_TRUE(feed.flush());
    EXPECT_EQ(feed.rowCount(), 50);
    // 50 lines have 49 separators, so no line break follows the last one.
    EXPECT_EQ(feed.allText().count(u'\n'), 49);
}
