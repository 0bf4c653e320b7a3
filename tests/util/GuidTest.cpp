/*
 * Checks the form of generated ids and their uniqueness, first within one thread and then across
 * four running at once.
 */
#include "util/Guid.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(GuidTest, NewIdsAreDistinctVersion4InTheStoredForm)
{
    QSet<QString> seen;
    for (int i = 0; i < 10000; ++i) {
        const QString id = Guid::NewId();
        ASSERT_EQ(id.size(), 32);
        ASSERT_TRUE(Guid::IsValid(id));
        ASSERT_EQ(id, id.toLower());
        // Counted from zero, digit 12 is the version of a UUID written without hyphens. Digit 16
        // carries the variant, whose top two bits are 10, which leaves 8, 9, a or b.
        ASSERT_EQ(id[12], u'4');
        ASSERT_TRUE(QStringLiteral("89ab").contains(id[16]));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 10000);
    EXPECT_FALSE(Guid::IsValid(u"xyz"));
    EXPECT_FALSE(Guid::IsValid(u"0123456789abcdef0123456789abcdeg"));
}

// Every thread draws from a generator of its own: threads must not repeat one
// another's ids.
TEST(GuidTest, IdsOfDifferentThreadsAreDistinct)
{
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    std::vector<QStringList> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // Each worker appends only to its own element of the presized vector, so no lock is
        // needed; the lists are read after the joins.
        workers.emplace_back([&made, t] {
            for (int i = 0; i < perThread; ++i)
                made[size_t(t)].append(Guid::NewId());
        });
    }
    for (std::thread& w : workers)
        w.join();
    QSet<QString> seen;
    for (const QStringList& ids : made) {
        for (const QString& id : ids)
            seen.insert(id);
    }
    EXPECT_EQ(seen.size(), threads * perThread);
}
