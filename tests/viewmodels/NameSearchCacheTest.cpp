#include "viewmodels/NameSearchCache.h"

#include "util/TextRules.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The rule itself, with nothing kept between queries.
bool plainMatch(const NullableString& name, const QString& query)
{
    return name && !name->isEmpty() && TextRules::ContainsIgnoreCase(*name, query);
}

} // namespace

// Typing, deleting and pasting queries while the list is renamed, reordered,
// grown and shrunk between them: every answer equals the plain rule's.
TEST(NameSearchCacheTest, AnswersEqualThePlainRuleThroughEditsOfQueriesAndNames)
{
    const QStringList words{QStringLiteral("Tokyo"),    QStringLiteral("TOKYO"),  QStringLiteral("tok"),  QStringLiteral("Osaka"),
                            QStringLiteral("İstanbul"), QStringLiteral("straße"), QStringLiteral("上海"), QStringLiteral("🚀"),
                            QStringLiteral("ok"),       QStringLiteral("K")};
    QRandomGenerator random(20240611);
    auto randomName = [&]() -> NullableString {
        switch (random.bounded(12)) {
        case 0:
            return std::nullopt;
        case 1:
            return QString();
        default:
            return words[random.bounded(words.size())] + QStringLiteral(" ") + words[random.bounded(words.size())];
        }
    };
    QList<NullableString> names;
    for (int i = 0; i < 60; ++i)
        names << randomName();

    // Queries as a person types them: extended, shortened, repeated, replaced.
    const QStringList queries{QStringLiteral("t"),   QStringLiteral("to"),    QStringLiteral("tok"),  QStringLiteral("toky"),
                              QStringLiteral("tok"), QStringLiteral("to"),    QStringLiteral("to"),   QStringLiteral("t"),
                              QStringLiteral("k"),   QStringLiteral("ok"),    QStringLiteral("OK"),   QStringLiteral("o"),
                              QStringLiteral("İ"),   QStringLiteral("i"),     QStringLiteral("ss"),   QStringLiteral("ß"),
                              QStringLiteral(""),    QStringLiteral("海"),    QStringLiteral("🚀"),    QStringLiteral("kyo tok"),
                              QStringLiteral("y"),   QStringLiteral("yo"),    QStringLiteral("yo t"), QStringLiteral("a"),
                              QStringLiteral("sa"),  QStringLiteral("osaka"), QStringLiteral("a"),    QStringLiteral("zz")};
    NameSearchCache cache;
    for (int round = 0; round < 6; ++round) {
        for (const QString& query : queries) {
            cache.Begin(query, names.size());
            // Some positions are not asked at all in a pass (a chip hid them).
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (random.bounded(5) == 0)
                    continue;
                ASSERT_EQ(cache.Matches(i, names[i]), plainMatch(names[i], query))
                    << "round " << round << " query " << query.toStdString() << " name "
                    << names[i].value_or(QStringLiteral("(null)")).toStdString();
            }
            // Between passes the list changes.
            switch (random.bounded(6)) {
            case 0:
                names[random.bounded(names.size())] = randomName();
                break;
            case 1:
                names.move(random.bounded(names.size()), random.bounded(names.size()));
                break;
            case 2:
                names.insert(random.bounded(names.size() + 1), randomName());
                break;
            case 3:
                if (names.size() > 10)
                    names.removeAt(random.bounded(names.size()));
                break;
            case 4: {
                // The same text again in a new buffer.
                NullableString& n = names[random.bounded(names.size())];
                if (n)
                    n = QString(n->constData(), n->size());
                break;
            }
            default:
                break;
            }
        }
    }
}

TEST(NameSearchCacheTest, ARenameInPlaceIsSeenAtTheNextPass)
{
    NullableString name = QStringLiteral("Osaka");
    NameSearchCache cache;
    cache.Begin(QStringLiteral("to"), 1);
    EXPECT_FALSE(cache.Matches(0, name));
    name = QStringLiteral("Tokyo");
    // The longer query would carry "no" over from the old name; the new name answers.
    cache.Begin(QStringLiteral("tok"), 1);
    EXPECT_TRUE(cache.Matches(0, name));
    name->replace(0, 1, u'X'); // detaches from the text the cache holds
    cache.Begin(QStringLiteral("tok"), 1);
    EXPECT_FALSE(cache.Matches(0, name));
    EXPECT_FALSE(cache.Matches(5, name)); // past the list: no server there
}
