#include "links/LogLineParser.h"
#include "links/LogMaskAddress.h"

#include <gtest/gtest.h>

TEST(LogLineParserTest, TimestampLength)
{
    struct Case
    {
        const char* line;
        int length;
    };
    const Case cases[] = {
        {"2025/01/31 08:15:42 [Info] started", 19},
        {"2025/01/31 08:15:42.123456 [Warning] x", 26},
        {"2025/01/31 08:15:42", 19},
        {"2025/01/31 08:15:42.5", 21},
        {"2025/01/31 08:15:4", 0}, // 18 characters
        {"a025/01/31 08:15:42 x", 0},
        {"2025-01-31 08:15:42 x", 0},
        {"2025/01/31T08:15:42 x", 0},
        {"2025/01/31 08-15:42 x", 0},
        {"2xxx/yy/zz aa:bb:cc rest", 10 + 9}, // only the shape is tested
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogLineParser::TimestampLength(QString::fromUtf8(c.line)), c.length) << c.line;
}

TEST(LogMaskAddressTest, OnlyTheThreeModesInExactCaseAreEnabled)
{
    for (const char* mode : {"quarter", "half", "full"}) {
        EXPECT_TRUE(LogMaskAddress::IsEnabled(QString(mode)));
        EXPECT_EQ(LogMaskAddress::Normalize(QString(mode)), mode);
    }
    for (const NullableString& mode :
         {NullableString(), NullableString(""), NullableString("Half"), NullableString("none"), NullableString(" full")}) {
        EXPECT_FALSE(LogMaskAddress::IsEnabled(mode));
        EXPECT_EQ(LogMaskAddress::Normalize(mode), QString());
    }
}
