#include "util/Guid.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(GuidTest, NewIdsAreDistinctVersion4InTheStoredForm)
{
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const QString id = Guid::NewId();
        ASSERT_EQ(id.size(), 32);
        ASSERT_TRUE(Guid::IsValid(id));
        ASSERT_EQ(id, id.toLower());
        ASSERT_EQ(id[12], u'4');
        ASSERT_TRUE(QStringLiteral("89ab").contains(id[16]));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 10000);
    EXPECT_FALSE(Guid::IsValid(u"xyz"));
    EXPECT_FALSE(Guid::IsValid(u"0123456789abcdef0123456789abcdeg"));
}
