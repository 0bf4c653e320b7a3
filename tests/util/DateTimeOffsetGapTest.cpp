#include "util/DateTimeOffset.h"

#include "support/TimeZoneOverride.h"

#include <gtest/gtest.h>

// A local time without an offset that the zone skips (clocks put forward) gets
// the offset in force just before the gap, never +00:00.
TEST(DateTimeOffsetGapTest, ATimeInTheGapTakesTheOffsetBeforeIt)
{
    const struct
    {
        const char* zone;
        const char16_t* text;
        const char* written; // the clock time is kept as written
    } cases[] = {
        {"Europe/Berlin", u"2025-03-30T02:30:00", "2025-03-30T02:30:00+01:00"},     // in the gap
        {"Europe/Berlin", u"2025-03-30T02:00:00.5", "2025-03-30T02:00:00.5+01:00"}, // its first moment
        {"Europe/Berlin", u"2025-03-30T03:00:00", "2025-03-30T03:00:00+02:00"},     // just after it
        {"Europe/Berlin", u"2025-03-30T01:59:59", "2025-03-30T01:59:59+01:00"},     // just before it
        {"America/New_York", u"2025-03-09T02:30", "2025-03-09T02:30:00-05:00"},
        {"Australia/Sydney", u"2025-10-05T02:15:00", "2025-10-05T02:15:00+10:00"},
        {"America/Sao_Paulo", u"2018-11-04", "2018-11-04T00:00:00-03:00"}, // a gap at midnight: the date alone
        {"UTC", u"2025-03-30T02:30:00", "2025-03-30T02:30:00+00:00"},      // where zero is real
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        TimeZoneOverride zone(c.zone);
        const auto v = DateTimeOffset::Parse(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->ToString(), QString::fromLatin1(c.written));
    }
}
