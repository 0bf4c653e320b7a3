/*
 * Checks the refresh intervals, byte formatting, JSON reading, notifications and status texts of a
 * subscription. Tables pair inputs with expected results, while the notification tests drain a
 * recorder after a setter. Two pieces of global state are involved: the static text lookup, held
 * for one test by KeyArgTexts, and the default QLocale, which decides the decimal separator and is
 * set by the tests that format bytes. Age-dependent texts are built from a time taken at the start
 * of their test.
 */
#include "models/SubscriptionEntry.h"
#include "models/AppJsonSerializerContext.h"
#include "models/SubscriptionRefreshSchedule.h"
#include "models/TextLookup.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

namespace {

struct SubscriptionRecorder
{
    explicit SubscriptionRecorder(SubscriptionEntry& s)
    {
        // No context object ends this connection, so the recorder must stay where it was built and
        // outlast the entry's last notification.
        QObject::connect(&s, &SubscriptionEntry::propertyChanged, [this](const QString& n) { log << n; });
    }
    QStringList take() { return std::exchange(log, {}); }
    QStringList log;
};

// Looked-up texts show their key and their first argument: "<key:arg>".
struct KeyArgTexts
{
    KeyArgTexts()
    {
        // Only %1 is replaced here, so {0} stays visible in a text that is used without an
        // argument, as in "<Subscription_NeverUpdated:{0}>".
        TextLookup::Lookup = [](const QString& key) { return QStringLiteral("<%1:{0}>").arg(key); };
    }
    ~KeyArgTexts() { TextLookup::Lookup = nullptr; }
};

// Changing a single usage figure announces this whole list in this order, because the figures are
// stored and compared together.
const QStringList kUsageNames
    = {"Upload", "Download", "Total", "Expire", "HasTraffic", "TrafficText", "HasExpiry", "ExpiryText", "TrafficLineText"};

std::shared_ptr<SubscriptionEntry> ReadSubscription(const char* json)
{
    // The assertions that stop a test need a void function, so a failed read is only recorded here
    // and callers must check the returned pointer.
    auto r = AppJsonSerializerContext::Read<std::shared_ptr<SubscriptionEntry>>(QByteArrayView(json));
    EXPECT_TRUE(r.Ok()) << r.Error.toStdString();
    return r.Value.value_or(nullptr);
}

} // namespace

TEST(SubscriptionRefreshSchedule, IntervalsTable)
{
    // An interval outside the supported set becomes 0, which means off, and is not rounded to a
    // neighbour: 30 and 2880 both give 0.
    const std::pair<int, int> normalize[] = {{0, 0}, {60, 60}, {360, 360}, {720, 720}, {1440, 1440}, {30, 0}, {-60, 0}, {2880, 0}};
    for (auto [in, out] : normalize)
        EXPECT_EQ(SubscriptionRefreshSchedule::NormalizeInterval(in), out) << in;
    // Indexes outside 0 to 4 fall back to 0 on either side.
    const std::pair<int, int> at[] = {{0, 0}, {1, 60}, {2, 360}, {3, 720}, {4, 1440}, {5, 0}, {-1, 0}};
    for (auto [index, minutes] : at)
        EXPECT_EQ(SubscriptionRefreshSchedule::GetIntervalAt(index), minutes) << index;
}

TEST(SubscriptionRefreshSchedule, NextRefreshTable)
{
    // The last argument is the offset in minutes, so 480 is UTC+8.
    const DateTimeOffset ten = DateTimeOffset::FromParts(2025, 5, 1, 10, 0, 0, 480);
    struct Case
    {
        int interval;
        std::optional<DateTimeOffset> last;
        std::optional<DateTimeOffset> next;
    };
    // 10:00 plus 360 minutes is 16:00, and 1440 minutes lead to the next day. An unsupported
    // interval such as 45 gives no time, just like 0 or a missing last refresh.
    const Case cases[] = {
        {360, ten, DateTimeOffset::FromParts(2025, 5, 1, 16, 0, 0, 480)},
        {1440, ten, DateTimeOffset::FromParts(2025, 5, 2, 10, 0, 0, 480)},
        {45, ten, std::nullopt},
        {0, ten, std::nullopt},
        {60, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto next = SubscriptionRefreshSchedule::GetNextRefreshAt(c.interval, c.last);
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.interval;
        if (next) {
            EXPECT_EQ(next->ClockTicks(), c.next->ClockTicks());
            // The next time has to keep the offset of the last refresh.
            EXPECT_EQ(next->OffsetMinutes(), 480);
        }
    }
}

TEST(SubscriptionEntry, FormatBytesTable)
{
    // The expected texts use a point, so the locale is fixed first.
    QLocale::setDefault(QLocale::c());
    // Three significant digits are kept: 99 reads "99.0B" but 100 reads "100B". The unit is chosen
    // before rounding, so 1048575, just under 1024 KB, gives "1024KB" and not "1.00MB". Negative
    // counts read as zero, and PB is the last unit, so larger figures just grow: 2048 times 2^50
    // is "2048PB".
    const std::pair<qint64, const char*> cases[] = {
        {0, "0.00B"},
        {-5, "0.00B"},
        {99, "99.0B"},
        {100, "100B"},
        {1023, "1023B"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {10240, "10.0KB"},
        {1048575, "1024KB"},
        {1048576, "1.00MB"},
        {1073741824, "1.00GB"},
        {1126, "1.10KB"},
        {2048LL << 50, "2048PB"},
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(SubscriptionEntry::FormatBytes(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(SubscriptionEntry, FormatBytesUsesTheCurrentDecimalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(SubscriptionEntry::FormatBytes(1536), QStringLiteral("1,50KB"));
    // The default locale outlives the test, so it is put back for the ones that follow.
    QLocale::setDefault(QLocale::c());
}

TEST(SubscriptionEntry, ReadingNormalisesAndRepairs)
{
    // The blank id is replaced, 90 is no supported interval and becomes 0, and the busy flag in
    // the input is ignored as runtime state.
    auto s = ReadSubscription(R"({"Id": "", "AutoRefreshIntervalMinutes": 90, "Total": 5, "IsBusy": true})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Id().size(), 32);
    EXPECT_EQ(s->AutoRefreshIntervalMinutes(), 0);
    EXPECT_FALSE(s->IsBusy());
    EXPECT_EQ(s->Usage().Total, 5);
    EXPECT_FALSE(s->Usage().Up || s->Usage().Down || s->Usage().Expire);
    const QByteArray written = AppJsonSerializerContext::Write(s);
    EXPECT_TRUE(written.contains("\"Total\": 5"));
    // Values that are null are left out when writing, and so is the busy flag, whereas an interval
    // of 0 is still written.
    for (const char* absent : {"Upload", "Download", "Expire", "LastError", "LastUpdated", "IsBusy"})
        EXPECT_FALSE(written.contains(absent)) << absent;
    EXPECT_TRUE(written.contains("\"AutoRefreshIntervalMinutes\": 0"));
}

TEST(SubscriptionEntry, UsageAnnouncesOnlyRealChanges)
{
    SubscriptionEntry s;
    SubscriptionRecorder r(s);
    s.SetUsage(SubscriptionUserInfo());
    EXPECT_TRUE(r.take().isEmpty());
    s.SetTotal(100);
    s.SetDownload(7);
    r.take();
    // Replaces one figure and must carry the total and the download over unchanged.
    s.SetUpload(1);
    EXPECT_EQ(r.take(), kUsageNames);
    EXPECT_EQ(s.Usage().Total, 100);
    EXPECT_EQ(s.Usage().Down, 7);
    // The same instant at another offset is the same expiry.
    s.SetExpire(DateTimeOffset::FromParts(2025, 1, 1, 8, 0, 0, 480));
    r.take();
    // 08:00 at offset 480 is 00:00 at offset 0.
    s.SetExpire(DateTimeOffset::FromParts(2025, 1, 1, 0, 0, 0, 0));
    EXPECT_TRUE(r.take().isEmpty());
}

TEST(SubscriptionEntry, SetterNotifications)
{
    SubscriptionEntry s;
    SubscriptionRecorder r(s);
    s.SetAutoRefreshIntervalMinutes(45); // normalises to 0: no change
    EXPECT_TRUE(r.take().isEmpty());
    s.SetAutoRefreshIntervalMinutes(60);
    EXPECT_EQ(r.take(), (QStringList{"AutoRefreshIntervalMinutes", "IsAutoRefreshEnabled", "AutoRefreshSummaryText", "UpdateStatusText"}));
    s.SetName(s.Name()); // announced even when equal
    EXPECT_EQ(r.take(), QStringList{"Name"});
    s.SetLastError(QStringLiteral("boom"));
    EXPECT_EQ(r.take(), (QStringList{"LastError", "HasError", "LastErrorText"}));
    EXPECT_TRUE(s.HasError());
    s.SetLastError(std::nullopt);
    EXPECT_FALSE(s.HasError());
    EXPECT_EQ(s.LastErrorText(), QString());
    r.take();
    const DateTimeOffset t = DateTimeOffset::FromParts(2025, 1, 1, 0, 0, 0, 0);
    s.SetLastRefreshAttempt(t);
    EXPECT_EQ(r.take(), (QStringList{"LastRefreshAttempt", "UpdateStatusText"}));
    // The instant is unchanged, so the setter returns without storing the new offset.
    s.SetLastRefreshAttempt(t.ToOffset(480));
    EXPECT_TRUE(r.take().isEmpty());
    EXPECT_EQ(s.LastRefreshAttempt()->OffsetMinutes(), 0); // the old offset stays
    s.SetIsBusy(true);
    EXPECT_EQ(r.take(), (QStringList{"IsBusy", "IsNotBusy"}));
    EXPECT_FALSE(s.IsNotBusy());
    // A blank id is replaced by a fresh one, still announced once.
    s.SetId(QStringLiteral(" "));
    EXPECT_EQ(r.take(), QStringList{"Id"});
    EXPECT_EQ(s.Id().size(), 32);
}

TEST(SubscriptionEntry, LastUpdatedTextTable)
{
    KeyArgTexts texts;
    const DateTimeOffset now = DateTimeOffset::UtcNow();
    SubscriptionEntry s;
    EXPECT_EQ(s.LastUpdatedText(), QStringLiteral("<Subscription_NeverUpdated:{0}>"));
    struct Case
    {
        qint64 secondsAgo;
        QString inner;
    };
    const DateTimeOffset old = now.AddSeconds(-30.0 * 86400);
    // Ages are cut down to whole units, so 90 minutes read as 1 hour, and a time in the future
    // counts as just now. From 30 days on the local date is shown. Time passing during the test
    // adds to each age: the 59-second case has a second to spare, and the 30-day case only moves
    // further past its limit.
    const Case cases[] = {
        {-3600, QStringLiteral("<Subscription_JustNow:{0}>")},        {59, QStringLiteral("<Subscription_JustNow:{0}>")},
        {61 * 60, QStringLiteral("<Subscription_HoursAgo:1>")},       {90 * 60, QStringLiteral("<Subscription_HoursAgo:1>")},
        {5 * 60 + 30, QStringLiteral("<Subscription_MinutesAgo:5>")}, {29 * 86400, QStringLiteral("<Subscription_DaysAgo:29>")},
        {30 * 86400, old.ToLocalTime().ToString(u"yyyy-MM-dd")},
    };
    for (const Case& c : cases) {
        // Stored at another offset to show that the age depends on the instant alone.
        s.SetLastUpdated(now.AddSeconds(-double(c.secondsAgo)).ToOffset(-300));
        EXPECT_EQ(s.LastUpdatedText(), QStringLiteral("<Subscription_LastUpdated:%1>").arg(c.inner)) << c.secondsAgo;
    }
}

TEST(SubscriptionEntry, UpdateStatusTextTable)
{
    KeyArgTexts texts;
    const DateTimeOffset now = DateTimeOffset::UtcNow();
    const QString summary = QStringLiteral("<Subscription_AutoRefreshSummary:1>");
    const QString never = QStringLiteral("<Subscription_NeverUpdated:{0}>");
    struct Case
    {
        int interval;
        std::optional<double> attemptMinutesAgo;
        QString text;
    };
    // With an interval of 60 the summary shows 1, the interval in hours. An attempt 61 minutes ago
    // is older than the interval, so the update text takes over; no attempt yet keeps the summary.
    // With refresh off the summary is never used.
    const Case cases[] = {
        {60, 30.0, summary},
        {60, 61.0, never},
        {60, std::nullopt, summary},
        {0, 5.0, never},
    };
    for (const Case& c : cases) {
        SubscriptionEntry s;
        s.SetAutoRefreshIntervalMinutes(c.interval);
        if (c.attemptMinutesAgo)
            s.SetLastRefreshAttempt(now.AddMinutes(-*c.attemptMinutesAgo));
        EXPECT_EQ(s.UpdateStatusText(), c.text) << c.interval;
    }
    SubscriptionEntry off;
    EXPECT_EQ(off.AutoRefreshSummaryText(), QString());
}

TEST(SubscriptionEntry, TrafficTexts)
{
    KeyArgTexts texts;
    QLocale::setDefault(QLocale::c());
    SubscriptionEntry s;
    SubscriptionUserInfo usage;
    // 2^30 bytes are 1 GB here, and the total is ten times that. The missing download counts as
    // nothing.
    usage.Up = 1073741824;
    usage.Total = 10737418240;
    s.SetUsage(usage);
    EXPECT_TRUE(s.HasTraffic());
    EXPECT_EQ(s.TrafficText(), QStringLiteral("1.00GB / 10.0GB"));
    // Without an expiry there is nothing to append; once one is set, the line joins both texts
    // with a middle dot.
    EXPECT_EQ(s.TrafficLineText(), s.TrafficText());
    const DateTimeOffset expire = DateTimeOffset::FromParts(2030, 6, 15, 12, 0, 0, 0);
    s.SetExpire(expire);
    const QString expiry = QStringLiteral("<Subscription_Expires:%1>").arg(expire.ToLocalTime().ToString(u"yyyy-MM-dd"));
    EXPECT_EQ(s.ExpiryText(), expiry);
    EXPECT_EQ(s.TrafficLineText(), QStringLiteral("1.00GB / 10.0GB \u00B7 ") + expiry);
    // Figures whose sum does not fit count as the largest one.
    s.SetUpload(std::numeric_limits<qint64>::max());
    // The sum would overflow, so it is capped at 2^63 - 1; divided by 2^50 that rounds to 8192 PB.
    s.SetDownload(5);
    EXPECT_EQ(s.TrafficText(), QStringLiteral("8192PB / 10.0GB"));
    // A total of zero and a missing one both hide the traffic, whatever was uploaded.
    for (std::optional<qint64> total : {std::optional<qint64>(0), std::optional<qint64>()}) {
        s.SetTotal(total);
        EXPECT_FALSE(s.HasTraffic());
        EXPECT_EQ(s.TrafficText(), QString());
    }
}
